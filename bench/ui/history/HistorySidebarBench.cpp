// The history sidebar with 5,000 saved translations: coming on screen (the history is read from
// disk and the list laid out and drawn) and being read again with nothing changed. Runs offscreen
// in a temporary data folder, never the user's; writing the entries first takes a minute on disk
// (every file is synced), seconds with TMPDIR on a tmpfs.
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/history_sidebar_bench
#include "AwaitTask.h"
#include "FilledHistory.h"
#include "GlossaryStore.h"
#include "HistoryListModel.h"
#include "HistorySidebar.h"
#include "model/ModelEngine.h"
#include "TranslatorViewModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 5000;

// Writes the entries into the benchmark's data folder once, before the first measurement.
void fillOnce() {
    static const bool filled = [] {
        QDateTime now = QDateTime::currentDateTimeUtc();
        HistoryStore writer([&now] { return now; });
        fillHistory(writer, now, kEntries);
        return true;
    }();
    benchmark::DoNotOptimize(filled);
}

// What the window holds: a view model over its own history store, and the sidebar.
struct Window {
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, {}};
    HistorySidebar sidebar{&vm};
    Window() { sidebar.resize(260, 800); }
};

void ComesOnScreen(benchmark::State& state) {
    fillOnce();
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        state.ResumeTiming();
        window->sidebar.show(); // reads the history
        QCoreApplication::processEvents();
        rows = window->sidebar.model()->rowCount();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(ComesOnScreen)->Unit(benchmark::kMillisecond);

void ReloadUnchanged(benchmark::State& state) {
    fillOnce();
    Window window;
    window.sidebar.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        awaitTask(window.history.reload());
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = double(window.sidebar.model()->rowCount());
}
BENCHMARK(ReloadUnchanged)->Unit(benchmark::kMillisecond);

} // namespace
