// Importing a long plain text into the main window as the user does, and the second after it in
// which the window shows the text and does what follows (counts, language, review rows); typing
// into the middle of a long text in either pane; entering compare and review with a long text in
// both panes. Reports the longest time the event loop went without turning (the worst frame the
// user saw) and the process's peak memory, so run one size at a time:
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/large_import_bench --benchmark_filter=LargeImport/20
#include "CompareLayout.h"
#include "CompareView.h"
#include "EventLoopStalls.h"
#include "FileDropTextEditor.h"
#include "Flow.h"
#include "MainWindowSetup.h"
#include "ReviewToggle.h"
#include "ReviewView.h"
#include "SourcePane.h"
#include "TargetPane.h"
#include "WorkArea.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Paragraphs of English prose, as a long book has them.
QString writeBook(const QTemporaryDir& folder, qint64 megabytes) {
    const QByteArray paragraph = "In the cool of the evening, we watched the sea together with my cat; the boats "
                                 "came home one by one and the waves whispered on the sand.\n\n";
    QFile file(folder.filePath(QStringLiteral("book.txt")));
    if (file.open(QIODevice::WriteOnly)) {
        for (qint64 written = 0; written < megabytes * 1'000'000; written += paragraph.size())
            file.write(paragraph);
    }
    return file.fileName();
}

// A task runs at once up to its first wait, before the loop that times it has started: each
// begins with this wait, so all it does is timed.
QCoro::Task<> intoTimedLoop() { co_await sleepFor(10ms, {}); }

// The editor takes a long text in slices and the counts come from a worker: the import is done
// when both are.
QCoro::Task<> importAndSettle(TranslatorViewModel& vm, const BoundTextEditor* editor, QUrl file) {
    co_await intoTimedLoop();
    co_await vm.importFile(file);
    while (editor->isFilling() || QThreadPool::globalInstance()->activeThreadCount() > 0)
        co_await sleepFor(10ms, {});
    co_await sleepFor(1s, {});
}

// The main window as a user who has launched before sees it, with no engine reachable.
// Given a text, it stands in both panes.
struct Window : MainWindowSetup {
    explicit Window(const QString& text = {}) : MainWindowSetup(QUrl(QStringLiteral("http://127.0.0.1:9"))) {
        QSettings().setValue(QStringLiteral("hasLaunchedBefore"), true);
        window.resize(1200, 800);
        window.show();
        vm.setSourceText(text);
        vm.setTargetText(text);
        QApplication::processEvents();
    }
};

void LargeImport(benchmark::State& state) {
    const QTemporaryDir folder;
    const QUrl book = QUrl::fromLocalFile(writeBook(folder, state.range(0)));
    Window shown;
    TranslatorViewModel& vm = shown.vm;

    double worst = 0;
    for (auto _ : state) {
        try {
            worst = std::max(worst, longestStallMs(importAndSettle(vm, shown.window.sourcePane()->editor(), book)));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["worst_stall_ms"] = worst;
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024;
    state.counters["characters"] = double(vm.sourceText().size());
}
BENCHMARK(LargeImport)->Arg(1)->Arg(20)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The window done with a text it was given: the editors hold all of it, and the counts are in.
QCoro::Task<> settle(const MainWindow& window) {
    while (window.sourcePane()->editor()->isFilling() || window.targetPane()->editor()->isFilling() ||
           QThreadPool::globalInstance()->activeThreadCount() > 0)
        co_await sleepFor(10ms, {});
}

// Twenty letters typed into the middle of the text a tenth of a second apart, as a quick typist
// does, then the two seconds after the last in which the window catches up (counts, the
// language, the autosave of an open entry).
QCoro::Task<> typeInto(BoundTextEditor* editor) {
    co_await intoTimedLoop();
    editor->setFocus();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->document()->characterCount() / 2);
    editor->setTextCursor(cursor);
    for (int key = 0; key < 20; ++key) {
        QTest::keyClick(editor, char('a' + key % 26));
        co_await sleepFor(100ms, {});
    }
    co_await sleepFor(2s, {});
}

// Typing into a source of this many megabytes, or into the target of an open history entry.
void Typing(benchmark::State& state, bool intoTarget) {
    const QString paragraph = QStringLiteral("In the cool of the evening, we watched the sea together with my cat; "
                                             "the boats came home one by one and the waves whispered on the sand.\n\n");
    Window shown;
    TranslatorViewModel& vm = shown.vm;
    if (intoTarget) {
        vm.setSourceText(QStringLiteral("Merhaba."));
        const QString book = paragraph.repeated(state.range(0) * 1'000'000 / paragraph.size());
        vm.setCurrentEntryId(shown.history.createEntry(vm.sourceText(), book, QStringLiteral("Turkish"),
                                                       QStringLiteral("tr"), QStringLiteral("English"),
                                                       QStringLiteral("en"), QStringLiteral("m"), std::nullopt, {}));
        vm.setTargetText(book);
    } else {
        vm.setSourceText(paragraph.repeated(state.range(0) * 1'000'000 / paragraph.size()));
    }
    longestStallMs(settle(shown.window));
    BoundTextEditor* editor =
        intoTarget ? shown.window.targetPane()->editor() : shown.window.sourcePane()->editor();
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs(typeInto(editor)));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["worst_stall_ms"] = worst;
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024;
    state.counters["characters"] = double(editor->document()->characterCount());
}
BENCHMARK_CAPTURE(Typing, Source, false)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Typing, Target, true)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// From the top to the end in twenty jumps, as a dragged scroll bar goes.
QCoro::Task<> scrollThrough(QScrollBar* bar) {
    for (int jump = 0; jump < 20; ++jump) {
        bar->setValue(bar->maximum() * jump / 19);
        co_await sleepFor(20ms, {});
    }
    co_await sleepFor(500ms, {});
}

// Compare mode entered with a text of this many kilobytes in both panes, then two columns
// translated with it and scrolled through, as the window shows them.
QCoro::Task<> enterCompare(MainWindowSetup& shown, QString text) {
    co_await intoTimedLoop();
    shown.vm.setCompareMode(true);
    co_await sleepFor(500ms, {});
    CompareResults results;
    results.insert(CompareEngineKey::apple(), CompareOutput{text, {}, false, {}});
    results.insert(CompareEngineKey::ollama(), CompareOutput{text, {}, false, {}});
    shown.vm.setCompareResults(results);
    co_await sleepFor(1s, {});
    // The compare view's one vertical scroll bar is its rows'.
    const QList<QScrollBar*> bars = shown.window.workArea()->compareLayout()->compareView()->findChildren<QScrollBar*>();
    co_await scrollThrough(*std::find_if(bars.begin(), bars.end(), [](const QScrollBar* bar) {
        return bar->orientation() == Qt::Vertical;
    }));
}

// A text of this many kilobytes in both panes, as a long chapter has it.
QString chapter(benchmark::State& state) {
    const QString paragraph = QStringLiteral("In the cool of the evening, we watched the sea together with my cat; the "
                                             "boats came home one by one and the waves whispered on the sand.\n\n");
    return paragraph.repeated(state.range(0) * 1000 / paragraph.size());
}

void EnterCompare(benchmark::State& state) {
    const QString text = chapter(state);
    Window shown(text);
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs(enterCompare(shown, text)));
    state.counters["worst_stall_ms"] = worst;
}
BENCHMARK(EnterCompare)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Review mode entered with the text in both panes and scrolled through, as the window shows it.
QCoro::Task<> enterReview(MainWindow& window) {
    co_await intoTimedLoop();
    window.reviewToggle()->trigger();
    co_await sleepFor(500ms, {});
    co_await scrollThrough(window.workArea()->review()->verticalScrollBar());
}

void EnterReview(benchmark::State& state) {
    const QString text = chapter(state);
    Window shown(text);
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs(enterReview(shown.window)));
    state.counters["worst_stall_ms"] = worst;
    state.counters["rows"] = double(shown.window.workArea()->review()->rowCount());
}
BENCHMARK(EnterReview)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
