// One keystroke in the review of a 1,000-paragraph translation: the editor takes the key, the
// paragraph goes back into the target text, the rows follow and the changed row is drawn again.
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/review_write_back_bench
#include "BoundTextEditor.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "ReviewModel.h"
#include "ReviewView.h"
#include "TranslatorViewModel.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>

#include <benchmark/benchmark.h>

namespace {

constexpr int kParagraphs = 1000;

struct Review {
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, {}};
    std::unique_ptr<ReviewView> view;

    Review() {
        QStringList source, target;
        for (int i = 0; i < kParagraphs; ++i) {
            source << QStringLiteral("Paragraph %1 of the source, a sentence or two of a novel's prose.").arg(i);
            target << QStringLiteral("Kaynağın %1. paragrafı, bir romanın düzyazısından bir iki cümle.").arg(i);
        }
        vm.setSourceText(source.join(QStringLiteral("\n\n")));
        vm.setTargetText(target.join(QStringLiteral("\n\n")));
        view = std::make_unique<ReviewView>(&vm);
        view->resize(1000, 700);
        view->show();
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get()))
            qFatal("The review window did not become active");
        view->scrollToRow(kParagraphs / 2);
        QCoreApplication::processEvents();
    }
};

// Types a letter, then takes it back, at the end of the middle paragraph; one key an iteration.
void Keystroke(benchmark::State& state) {
    Review review;
    BoundTextEditor* editor = review.view->rowWidget(kParagraphs / 2)->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    bool typed = false;
    for (auto _ : state) {
        QTest::keyClick(editor, typed ? Qt::Key_Backspace : Qt::Key_A);
        QCoreApplication::processEvents();
        typed = !typed;
    }
    state.counters["paragraphs"] = double(review.view->rowCount());
}
BENCHMARK(Keystroke)->Unit(benchmark::kMicrosecond);

// The write-back alone: the edited paragraph into the target text and the rows told.
void WriteBack(benchmark::State& state) {
    Review review;
    const QString paragraph = review.view->model()->target(kParagraphs / 2);
    bool typed = false;
    for (auto _ : state) {
        review.view->model()->editTarget(kParagraphs / 2, typed ? paragraph : paragraph + QLatin1Char('a'));
        typed = !typed;
    }
}
BENCHMARK(WriteBack)->Unit(benchmark::kMicrosecond);

} // namespace
