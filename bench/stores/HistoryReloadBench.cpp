// Time to rebuild the history list from 5,000 entry folders, as the history sidebar does each
// time it is shown. Runs in a temporary data folder, never the user's; writing the 5,000 entries
// first takes a minute on disk (every file is synced), seconds with TMPDIR on a tmpfs.

#include "AwaitTask.h"
#include "FilledHistory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 5000;

void benchReload(benchmark::State& state, HistoryStore* store) {
    for (auto _ : state) {
        awaitTask(store->reload());
        benchmark::DoNotOptimize(store->items().size());
    }
    state.counters["entries"] = double(store->items().size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("HOME", QFile::encodeName(home.path()));

    QDateTime now = QDateTime::currentDateTimeUtc();
    HistoryStore store([&now] { return now; });
    fillHistory(store, now, kEntries);

    benchmark::RegisterBenchmark("HistoryStore/reload/5000", &benchReload, &store)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
