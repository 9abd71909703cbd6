// The event list's hot paths: the 250 ms tick over a long list, and saving and loading the store.
#include "app/MainUnit.h"
#include "events/EventsUnit.h"
#include "events/core/EventStore.h"
#include "events/core/EventTick.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "ui/core/AppFolder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

namespace {

// 1,000 reminders is the goal; MYH_BENCH_ENTRIES=10000 runs the guard against anything quadratic.
const int EntryCount = qEnvironmentVariableIntValue("MYH_BENCH_ENTRIES") > 0
                           ? qEnvironmentVariableIntValue("MYH_BENCH_ENTRIES")
                           : 1000;
const TDateTime FixedNow = EncodeDateTime(2026, 12, 15, 10, 0, 0);

// A list of daily, weekly and once entries, all due after FixedNow, with distinct times.
TEventVector FutureEntries(int count) {
    TEventVector list;
    for (int i = 0; i < count; ++i) {
        const int code = i % 3;
        list.Append({QStringLiteral("Reminder number %1").arg(i), DateTimeToStr(FixedNow + 1.0 + i / 1440.0),
                     EventTypeText(code), QStringLiteral("/home/user/Sounds/bell%1.wav").arg(i % 7),
                     QString::number(code)});
    }
    return list;
}

// A private app folder and registry, a fixed clock, and the main and events windows over the list.
struct TWorld {
    QTemporaryDir Dir;
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmEvents> Events;

    TWorld() {
        qputenv("XDG_CONFIG_HOME", (Dir.path() + "/config").toUtf8());
        const QString exe = Dir.path() + "/myhoravel";
        Platform().ExecutablePath = [exe] { return exe; };
        Platform().Now = [] { return FixedNow; };
        Platform().PlaySoundFile = [](const QString&) { return true; };
        Platform().ShellOpen = [](const QString&) {};
        Platform().ShowErrorBox = [](const QString& message) { qFatal("%s", qPrintable(message)); };
        SaveEventStore(AppFolder() + "Horavel.ini", FutureEntries(EntryCount));
        Main = std::make_unique<TfrmMain>();
        Events = std::make_unique<TfrmEvents>();
        Main->UseReminders(&Events->Reminders());
        if (Events->EventCount() != EntryCount)
            qFatal("the store did not load");
    }
};

TWorld& World() {
    static TWorld world;
    return world;
}

void BM_TickNoneDue(benchmark::State& state) {
    TWorld& world = World();
    for (auto _ : state)
        world.Main->tmUpdateTimer(nullptr);
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_TickNoneDue)->Unit(benchmark::kMicrosecond);

// The scan alone, as the tick makes it.
void BM_ScanNoneDue(benchmark::State& state) {
    TWorld& world = World();
    TTickActions actions{[] {}, [](int, bool) {}};
    for (auto _ : state)
        ScanEvents(world.Events->Events(), FixedNow, actions);
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_ScanNoneDue)->Unit(benchmark::kMicrosecond);

// The same scan reading each item's text and parsing every Time afresh.
void BM_ScanParsingAfresh(benchmark::State& state) {
    TWorld& world = World();
    QTreeWidget* list = world.Events->lvEvents;
    for (auto _ : state) {
        int due = 0;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            TDateTime value = 0;
            if (TryStrToDateTime(list->topLevelItem(i)->text(1), value) && value < FixedNow)
                ++due;
        }
        benchmark::DoNotOptimize(due);
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_ScanParsingAfresh)->Unit(benchmark::kMicrosecond);

void BM_SaveEvents(benchmark::State& state) {
    TWorld& world = World();
    for (auto _ : state)
        world.Events->SaveEvents();
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_SaveEvents)->Unit(benchmark::kMillisecond);

// Loading as at start-up: the store into the list view, then the catch-up, with no Time read before.
void BM_LoadEvents(benchmark::State& state) {
    TWorld& world = World();
    for (auto _ : state) {
        state.PauseTiming();
        SetFormatSettings(FormatSettings());
        state.ResumeTiming();
        world.Events->FNeedLoad = true;
        world.Events->FormCreate(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_LoadEvents)->Unit(benchmark::kMillisecond);

// The same with every Time text read before (a reload within a run).
void BM_LoadEventsTimesKnown(benchmark::State& state) {
    TWorld& world = World();
    for (auto _ : state) {
        world.Events->FNeedLoad = true;
        world.Events->FormCreate(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_LoadEventsTimesKnown)->Unit(benchmark::kMillisecond);

// The store alone, without the list view.
void BM_LoadEventStore(benchmark::State& state) {
    World();
    const QString path = AppFolder() + "Horavel.ini";
    for (auto _ : state) {
        TEventVector list;
        LoadEventStore(path, list);
        benchmark::DoNotOptimize(list.Entries.data());
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_LoadEventStore)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
