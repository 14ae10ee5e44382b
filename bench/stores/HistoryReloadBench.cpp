// Time to rebuild the history list from 5,000 entry folders, as the history sidebar does each
// time it is shown. Runs in a temporary data folder, never the user's; writing the 5,000 entries
// first takes a minute on disk (every file is synced), seconds with TMPDIR on a tmpfs.

#include "AwaitTask.h"
#include "HistoryStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 5000;

void fillHistory(HistoryStore& store, QDateTime& now) {
    const Glossary glossary{{"ev", "house"}, {"kedi", "cat"}, {"Ayşe", "Ayshe"}};
    const QString source = QStringLiteral("Bir varmış, bir yokmuş. ").repeated(40);
    const QString target = QStringLiteral("Once upon a time. ").repeated(40);
    for (int i = 0; i < kEntries; ++i) {
        now = now.addSecs(1);
        store.createEntry(source, target, "Turkish", "tr", "English", "en", "mlx-community/model",
                          QStringLiteral("chapter %1.docx").arg(i % 50), glossary);
    }
}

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
    fillHistory(store, now);

    benchmark::RegisterBenchmark("HistoryStore/reload/5000", &benchReload, &store)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
