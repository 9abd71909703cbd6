// One Time-protocol query against a loopback server, end to end: connect, wait, read four bytes, close, each step
// completing through the event loop as in the program.
#include "sync/core/IdTime.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/TimeServer.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

static void BM_QueryLoopbackServer(benchmark::State& state) {
    TimeServer server(TimeServer::Answer(TimeServer::Count(3835341296u)));
    TIdTime client;
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = server.Port();
    client.Timeout = 3000;
    for (auto _ : state) {
        const uint32_t count = QuerySecondsNow(client);
        if (count != 3835341296u)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_QueryLoopbackServer)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
