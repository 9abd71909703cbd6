// The layers under loading the event list, without windows: the INI reader over a store of EntryCount entries, and
// the first reading of Time texts.
#include "events/core/EventStore.h"
#include "platform/core/IniFile.h"
#include "platform/core/RegionalFormat.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// 1,000 reminders is the goal; MYH_BENCH_ENTRIES=10000 runs the guard against anything quadratic.
const int EntryCount = qEnvironmentVariableIntValue("MYH_BENCH_ENTRIES") > 0
                           ? qEnvironmentVariableIntValue("MYH_BENCH_ENTRIES")
                           : 1000;
const TDateTime FirstDue = EncodeDateTime(2026, 12, 16, 10, 0, 0);

const QString& StorePath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        TEventVector list;
        for (int i = 0; i < EntryCount; ++i) {
            const int code = i % 3;
            list.Append({QStringLiteral("Reminder number %1").arg(i), DateTimeToStr(FirstDue + i / 1440.0),
                         EventTypeText(code), QStringLiteral("/home/user/Sounds/bell%1.wav").arg(i % 7),
                         QString::number(code)});
        }
        const QString file = dir.path() + "/Horavel.ini";
        SaveEventStore(file, list);
        return file;
    }();
    return path;
}

// Reading the file into sections and lines.
void BM_IniOpen(benchmark::State& state) {
    const QString& path = StorePath();
    for (auto _ : state) {
        TMemIniFile ini(path);
        benchmark::DoNotOptimize(&ini);
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_IniOpen)->Unit(benchmark::kMillisecond);

// Opening and reading every key as the store loader does.
void BM_IniLoadStore(benchmark::State& state) {
    const QString& path = StorePath();
    for (auto _ : state) {
        TEventVector list;
        LoadEventStore(path, list);
        benchmark::DoNotOptimize(list.Entries.data());
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_IniLoadStore)->Unit(benchmark::kMillisecond);

QStringList TimeTexts(const char* locale) {
    SetFormatSettings(FormatSettingsFor(QLocale(QString::fromLatin1(locale))));
    QStringList texts;
    for (int i = 0; i < EntryCount; ++i)
        texts << DateTimeToStr(FirstDue + i / 1440.0);
    return texts;
}

const char* const Locales[] = {"C", "en_US", "de_DE", "ja_JP"};

// Each text read once, nothing remembered: as at start-up.
void BM_FirstParse(benchmark::State& state) {
    const QStringList texts = TimeTexts(Locales[state.range(0)]);
    state.SetLabel(Locales[state.range(0)]);
    for (auto _ : state) {
        for (const QString& text : texts) {
            TDateTime value = 0;
            benchmark::DoNotOptimize(TryStrToDateTime(text, value));
        }
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_FirstParse)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
