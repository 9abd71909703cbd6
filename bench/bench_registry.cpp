// Loading the per-user registry-style store as the program's start does (open the key, read a value), over stores of
// many keys, or of one key with many values: the load must stay linear in the size of the store.
#include "platform/core/Registry.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

namespace {

enum class TShape { ManyKeys, ManyValues };

// A store file in a config folder of its own for each size and shape; XDG_CONFIG_HOME points at it while measured.
QString StoreHome(int count, TShape shape) {
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> homes;
    auto& home = homes[{count, int(shape)}];
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        QDir(home->path()).mkpath("MyHoravel");
        QByteArray text = "Windows Registry Editor Version 5.00\n\n";
        if (shape == TShape::ManyKeys) {
            for (int i = 0; i < count; ++i)
                text += "[HKEY_CURRENT_USER\\Software\\Other\\Key" + QByteArray::number(i) +
                        "]\n\"Value\"=dword:00000001\n\"Name\"=\"text\"\n\n";
        } else {
            text += "[HKEY_CURRENT_USER\\Software\\Other]\n";
            for (int i = 0; i < count; ++i)
                text += "\"Value" + QByteArray::number(i) + "\"=dword:00000001\n";
            text += "\n";
        }
        text += "[HKEY_CURRENT_USER\\Software\\Quenlo\\Horavel]\n\"Update Delay\"=dword:00000004\n\n";
        QFile file(home->path() + "/MyHoravel/registry.reg");
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    return home->path();
}

void Load(benchmark::State& state, TShape shape) {
    const int count = int(state.range(0));
    qputenv("XDG_CONFIG_HOME", StoreHome(count, shape).toUtf8());
    for (auto _ : state) {
        TRegistry registry;
        registry.OpenKey(QStringLiteral("Software\\Quenlo\\Horavel"), false);
        benchmark::DoNotOptimize(registry.ReadInteger(QStringLiteral("Update Delay")));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RegistryLoadKeys(benchmark::State& state) {
    Load(state, TShape::ManyKeys);
}
BENCHMARK(BM_RegistryLoadKeys)->Arg(2000)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RegistryLoadValues(benchmark::State& state) {
    Load(state, TShape::ManyValues);
}
BENCHMARK(BM_RegistryLoadValues)->Arg(2000)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
