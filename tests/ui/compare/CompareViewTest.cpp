/*
 * Drives compare mode from a single view up to the whole window. In the first group results are
 * mostly put straight into the view model, and flush makes the view show them without waiting for
 * its next refresh, so headers, rows and cells can be read at once. The second group runs
 * translations through MainWindow with the scripted system service and an Ollama address that
 * nothing answers. The last puts the window over a local HTTP server that fails after its first
 * reply. The state lives in vm, which the widgets follow and change, and engine keys tell the
 * columns apart.
 */
#include "AddMLXModelSheet.h"
#include "AwaitTask.h"
#include "BoundTextEditor.h"
#include "BusySpinner.h"
#include "CompareCell.h"
#include "CompareColumnHeader.h"
#include "CompareLayout.h"
#include "CompareToggle.h"
#include "CompareView.h"
#include "CopyButton.h"
#include "DraftEditor.h"
#include "ElidedLabel.h"
#include "HttpTestServer.h"
#include "MainWindow.h"
#include "MainWindowSetup.h"
#include "ShortcutHints.h"
#include "SourcePane.h"
#include "TargetPane.h"
#include "ViewModelFixture.h"
#include "WorkArea.h"
#include "WrappedLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// The part of a model id after the slash is what its column is titled with.
const CompareEngineKey kApple = CompareEngineKey::apple();
const CompareEngineKey kOllama = CompareEngineKey::ollama();
const CompareEngineKey kQwen = CompareEngineKey::mlx("mlx-community/Qwen3-4B-4bit");
const CompareEngineKey kLlama = CompareEngineKey::mlx("mlx-community/Llama-3.2-3B-Instruct-4bit");

// The fields are the text, the chunk progress, whether the column is running, and the error. A
// column with no text, not running and without an error counts as not yet started.
CompareOutput finished(const QString& text) { return {text, std::nullopt, false, std::nullopt}; }
CompareOutput running(const QString& text, std::optional<ChunkProgress> progress = std::nullopt) {
    return {text, progress, true, std::nullopt};
}

class CompareViewTest : public ViewModelTest {
protected:
    // Columns as the view model holds them, shown at once.
    void show(const CompareResults& results) {
        // The view refreshes later by itself; without the flush its labels would still show the
        // state before.
        vm.setCompareResults(results);
        view.flush();
    }
    QStringList titles() const {
        QStringList shown;
        for (qsizetype c = 0; c < view.columnCount(); ++c)
            shown.append(view.header(c)->titleLabel()->fullText());
        return shown;
    }
    QStringList column(qsizetype c) {
        QStringList texts;
        for (qsizetype r = 0; r < view.rowCount(); ++r)
            texts.append(view.cell(r, c)->textLabel()->text());
        return texts;
    }

    // Constructed after the base's vm and fontSize and destroyed before them, so its pointers stay
    // good.
    CompareView view{&vm, &fontSize, CompareView::Timings{30ms}};
};

TEST_F(CompareViewTest, PromptAndAddModelBarFollowTheColumnsAndTheInstalledModels) {
    EXPECT_TRUE(view.isEmptyStateShown());
    EXPECT_EQ(view.columnCount(), 0);
    EXPECT_FALSE(view.isAddEnginePromptShown());
    EXPECT_FALSE(view.isAddModelBarShown());

    // One column, and an installed model without one: the prompt asks for a second engine and the
    // bar offers the model.
    vm.setInstalledModels({kQwen.modelId});
    show({{kApple, finished("Hola.")}});
    EXPECT_FALSE(view.isEmptyStateShown());
    EXPECT_TRUE(view.isAddEnginePromptShown());
    EXPECT_TRUE(view.isAddModelBarShown());
    QSignalSpy chooseModel(&view, &CompareView::chooseModelRequested);
    view.chooseModelButton()->click();
    EXPECT_EQ(chooseModel.count(), 1);

    show({{kApple, finished("Hola.")}, {kQwen, {}}});
    EXPECT_FALSE(view.isAddEnginePromptShown());
    EXPECT_FALSE(view.isAddModelBarShown()); // the one installed model has its column
}

TEST_F(CompareViewTest, ColumnsComeInDisplayOrderAndRunningOnesShowProgress) {
    vm.selectOllamaModel("aya:8b");
    // The order given here has no say: the system column comes first, then the models by name,
    // then Ollama.
    show({{kOllama, running({})}, {kQwen, running({}, ChunkProgress{1, 5})}, {kApple, running({})}, {kLlama, finished({})}});
    EXPECT_EQ(titles(), (QStringList{"System Translation", "Llama-3.2-3B-Instruct-4bit", "Qwen3-4B-4bit",
                                     QString::fromUtf8("Ollama · aya:8b")}));
    // No column has text, so there are no rows, and the columns show their empty labels instead.
    EXPECT_EQ(view.rowCount(), 0);
    const struct {
        qsizetype column;
        bool spinner;
        const char* progress; // null: none shown
        QString empty;
    } expected[] = {
        {0, true, nullptr, "Translating\u2026"},
        {1, false, nullptr, "Press Translate Ctrl+T to fill this column."},
        {2, true, "2/5", "Translating\u2026"},
        {3, true, nullptr, "Translating\u2026"},
    };
    // ChunkProgress counts from 0: {1, 5} is the second chunk of five and reads "2/5". A run
    // without progress shows the spinner alone.
    for (const auto& e : expected) {
        CompareColumnHeader* header = view.header(e.column);
        // isVisibleTo asks whether the widget would show if the header did. The view is not shown
        // in this test, so isVisible would be false throughout.
        EXPECT_EQ(header->spinner()->isVisibleTo(header), e.spinner) << e.column;
        EXPECT_EQ(header->progressLabel()->isVisibleTo(header), e.progress != nullptr) << e.column;
        if (e.progress)
            EXPECT_EQ(header->progressLabel()->text(), e.progress);
        EXPECT_EQ(view.emptyColumnLabel(e.column)->text(), e.empty) << e.column;
    }

}

// A failed column says why in its header for as long as it stands, rows or none, and keeps the
// paragraphs it finished; the other columns go on as they are.
TEST_F(CompareViewTest, AFailedColumnSaysWhyInItsHeader) {
    vm.selectOllamaModel("aya:8b");
    const QString killed = "Ollama returned HTTP 500: llama runner process has terminated: signal: killed";
    for (const CompareEngineKey& failing : {kOllama, kQwen}) {
        const CompareEngineKey other = failing == kOllama ? kQwen : kOllama;
        const CompareOutput failed{{}, {}, false, killed};
        show({{kApple, running({})}, {failing, failed}, {other, finished({})}});
        // Of three columns Ollama is the last, 3 - 1 = 2, and Qwen the middle one, 3 - 2 = 1. That
        // makes 3 - c the other engine's index below: 1 or 2.
        const qsizetype c = view.columnCount() - (failing == kOllama ? 1 : 2);
        ASSERT_EQ(titles().size(), 3);
        EXPECT_TRUE(view.header(c)->errorLabel()->isVisibleTo(&view));
        EXPECT_EQ(view.header(c)->errorLabel()->text(), killed);
        EXPECT_EQ(view.emptyColumnLabel(c)->text(), "") << "told once, in the header";
        EXPECT_EQ(view.emptyColumnLabel(0)->text(), "Translating\u2026");
        EXPECT_FALSE(view.header(3 - c)->errorLabel()->isVisibleTo(&view));

        // The running column fills rows; the failed one keeps its finished chunk and its reason.
        show({{kApple, running("Uno.\n\nDos.")}, {failing, {"One.", {}, false, killed}}, {other, finished({})}});
        ASSERT_EQ(view.rowCount(), 2);
        // The failed column is no longer running, so its second row gets a blank filler, not an
        // ellipsis.
        EXPECT_EQ(column(c), (QStringList{"One.", " "}));
        EXPECT_TRUE(view.header(c)->errorLabel()->isVisibleTo(&view));
        EXPECT_TRUE(view.header(0)->spinner()->isVisibleTo(&view));

        // Run again, the column drops its old reason.
        show({{kApple, finished("Uno.\n\nDos.")}, {failing, running({})}, {other, finished({})}});
        EXPECT_FALSE(view.header(c)->errorLabel()->isVisibleTo(&view));
    }
}

TEST_F(CompareViewTest, RowsLineUpParagraphsAndPlaceholdersFollowTheRun) {
    // Two, three or four line feeds part paragraphs alike and add no row, so the second text has
    // three paragraphs. The longer column sets the row count, five.
    show({{kApple, finished("A1\n\nA2\n\nA3\n\nA4\n\nA5")}, {kQwen, finished("B1\n\n\n\nB2\n\n\nB3")}});
    ASSERT_EQ(view.rowCount(), 5);
    EXPECT_EQ(column(0), (QStringList{"A1", "A2", "A3", "A4", "A5"}));
    EXPECT_EQ(column(1), (QStringList{"B1", "B2", "B3", " ", " "})); // blank lines of one line's height
    EXPECT_FALSE(view.cell(3, 1)->isPending());

    // The same text in a column still running: the rows it has not reached are pending and show an
    // ellipsis.
    show({{kApple, finished("A1\n\nA2\n\nA3\n\nA4\n\nA5")}, {kQwen, running("B1\n\n\n\nB2\n\n\nB3")}});
    EXPECT_TRUE(view.cell(3, 1)->isPending());
    EXPECT_EQ(view.cell(4, 1)->textLabel()->text(), "\u2026");

    show({{kApple, finished("One line\nand its second")}});
    EXPECT_EQ(view.rowCount(), 1);
    EXPECT_EQ(column(0), QStringList{"One line\nand its second"});
}

TEST_F(CompareViewTest, CellsAndFootersPutTheirTextIntoTheDraft) {
    vm.setSourceText("Uno.\n\nDos.");
    show({{kApple, finished("A\n\n\n\nB")}, {kQwen, finished("X\n\nY")}, {kOllama, finished(" \n ")}});
    // Row 1 of the system column shows B, and B is what it gives.
    view.cell(1, 0)->useButton()->click();
    // The paragraph goes to its own place in the draft: index 1, with an empty paragraph 0 before
    // it. The extra blank lines in the column's text are gone.
    EXPECT_EQ(vm.targetText(), "\n\nB");
    // The system column offers no alternatives: its cells have no such button, and the getter
    // gives null.
    EXPECT_EQ(view.cell(0, 0)->alternativesButton(), nullptr);
    ASSERT_NE(view.cell(0, 1)->alternativesButton(), nullptr);
    EXPECT_EQ(view.cell(0, 1)->alternativesButton()->toolTip(), "Translate alternatives\u2026");

    // Takes the output's text as a whole and replaces the draft, unlike a cell's button, which
    // fills one paragraph.
    view.useWholeColumnButton(1)->click();
    EXPECT_EQ(vm.targetText(), "X\n\nY");
    EXPECT_TRUE(view.useWholeColumnButton(2)->isEnabled()); // white space only: no rows, but text
    show({{kApple, finished({})}, {kQwen, finished("X")}});
    EXPECT_FALSE(view.useWholeColumnButton(0)->isEnabled());

    view.cell(0, 1)->alternativesButton()->click();
    EXPECT_EQ(vm.alternativesParagraphIndex(), 0);
    EXPECT_EQ(vm.alternativesEngine(), kQwen);
    vm.closeAlternatives();
}

TEST_F(CompareViewTest, StreamedSnapshotsChangeTheirCellInPlaceAtTheNextRefresh) {
    // Forty paragraphs come first, so the growing one is row 40 and there are 41 rows. The
    // finished column has 41 too, its closing blank line adding none.
    QString streaming = QString("Earlier paragraph.\n\n").repeated(40) + "Growing";
    show({{kApple, finished(QString("Done.\n\n").repeated(41))}, {kQwen, running(streaming)}});
    ASSERT_EQ(view.rowCount(), 41);
    CompareCell* growing = view.cell(40, 1);
    QWidget* rowParent = growing->parentWidget();
    // No events are processed in this loop, so the hundred snapshots pile up before the view's
    // refresh can run.
    for (int word = 0; word < 100; ++word) {
        streaming += " word";
        vm.updateCompareOutput(kQwen, streaming, ChunkProgress{0, 1});
    }
    EXPECT_EQ(growing->textLabel()->text(), "Growing"); // the snapshots wait for the next refresh
    // qWaitFor runs the event loop, which lets the refresh fire. The text with all hundred words
    // then shows that the last snapshot won.
    EXPECT_TRUE(QTest::qWaitFor([&] { return growing->textLabel()->text().endsWith("word"); }, 2000));
    EXPECT_EQ(view.cell(40, 1), growing); // the same cell, in the same row
    EXPECT_EQ(growing->parentWidget(), rowParent);
    EXPECT_EQ(growing->textLabel()->text(), "Growing" + QString(" word").repeated(100));

    // A new paragraph adds a row, below the rows that were there.
    streaming += "\n\nNext";
    vm.updateCompareOutput(kQwen, streaming, ChunkProgress{0, 1});
    view.flush();
    ASSERT_EQ(view.rowCount(), 42);
    EXPECT_EQ(view.cell(40, 1), growing);
    EXPECT_EQ(view.cell(41, 1)->textLabel()->text(), "Next");
    EXPECT_EQ(view.cell(41, 0)->textLabel()->text(), " ");
}

TEST_F(CompareViewTest, ALongTextMakesTheRowsInViewOnlyAndTabWalksThemInOrder) {
    QStringList system, qwen;
    // The second column's text is repeated one, two or three times by i % 3, so row heights differ
    // and cannot be worked out from one row. Row 299 gets three.
    for (int i = 0; i < 300; ++i) {
        system << QString("System paragraph %1.").arg(i);
        qwen << QString("Qwen paragraph %1, long enough to wrap onto more lines than the other column does.")
                    .arg(i)
                    .repeated(i % 3 + 1);
    }
    show({{kApple, finished(system.join("\n\n"))}, {kQwen, finished(qwen.join("\n\n"))}});
    view.resize(700, 500);
    view.show();
    view.activateWindow();
    // Without an active window, setFocus and the Tab keys below would leave focusWidget without a
    // widget to report.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Counts the cells that exist, two to a row. Staying below 2 * 12 means that fewer than twelve
    // of the 300 rows have been made.
    const auto cellsMade = [&] { return view.findChildren<CompareCell*>().size(); };
    ASSERT_EQ(view.rowCount(), 300);
    EXPECT_LT(cellsMade(), 2 * 12);

    // At the end: the last rows are made there, each lining its cells up at the top and as high as
    // its taller cell, with the rows in between still unmade.
    QScrollBar* bar = nullptr;
    for (QScrollBar* candidate : view.findChildren<QScrollBar*>()) {
        if (candidate->orientation() == Qt::Vertical)
            bar = candidate;
    }
    ASSERT_NE(bar, nullptr);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    CompareCell* last = view.cell(299, 1);
    ASSERT_TRUE(last->isVisible());
    EXPECT_EQ(view.cell(299, 0)->y(), last->y());
    EXPECT_EQ(last->parentWidget()->height(), std::max(view.cell(299, 0)->height(), last->height()));
    EXPECT_GE(last->height(), last->sizeHint().height());
    // The limit doubles to leave room for the rows of both ends, still far from the 600 cells of a
    // full grid.
    EXPECT_LT(cellsMade(), 4 * 12);
    EXPECT_EQ(last->textLabel()->text(), qwen[299]);

    // Back at the top, Tab goes from cell to cell, row after row, and the rows scroll into view.
    bar->setValue(0);
    QCoreApplication::processEvents();
    // The last button of row 0. From there a row takes three Tabs: the system cell has its use
    // button alone, the Qwen cell its alternatives button and then its use button.
    view.cell(0, 1)->useButton()->setFocus(Qt::TabFocusReason);
    for (int row = 1; row < 15; ++row) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view.cell(row, 0)->useButton()) << row;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view.cell(row, 1)->alternativesButton()) << row;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), view.cell(row, 1)->useButton()) << row;
        // The button's rectangle in the view's coordinates; wholly inside means that Tab has
        // scrolled the row into view.
        const QRect shown(view.cell(row, 1)->useButton()->mapTo(&view, QPoint()), view.cell(row, 1)->useButton()->size());
        EXPECT_TRUE(view.rect().contains(shown)) << row;
    }
    EXPECT_GT(bar->value(), 0);

    // A row scrolled out of view and back is the same row, and shows a change made meanwhile;
    // the change leaves what is on screen where it is.
    CompareCell* first = view.cell(0, 0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // Taken before the change, while the view stands at the bottom. Row 0 then grows by several
    // lines above the visible part, and the scroll position has to make up for it or the last row
    // would move.
    const int lastOnScreen = last->mapTo(&view, QPoint()).y();
    system[0] = QString("Changed while out of view, and now long enough to wrap onto a few lines. ").repeated(4).trimmed();
    show({{kApple, finished(system.join("\n\n"))}, {kQwen, finished(qwen.join("\n\n"))}});
    QCoreApplication::processEvents();
    EXPECT_EQ(last->mapTo(&view, QPoint()).y(), lastOnScreen);
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.cell(0, 0), first);
    EXPECT_EQ(first->textLabel()->text(), system[0]);
    // The row must have a height that fits the longer text, though it was off screen when the text
    // came.
    EXPECT_EQ(first->parentWidget()->height(), std::max(first->heightForWidth(first->width()), view.cell(0, 1)->height()));
}

TEST_F(CompareViewTest, TheEditorFontSizeSizesTheParagraphsOnly) {
    show({{kApple, finished("Hola.")}, {kQwen, running({})}});
    const QFont headerFont = view.header(0)->titleLabel()->font();
    fontSize.increase();
    EXPECT_EQ(view.cell(0, 0)->textLabel()->font().pointSizeF(), fontSize.value());
    EXPECT_EQ(view.cell(0, 1)->textLabel()->font().pointSizeF(), fontSize.value());
    EXPECT_EQ(view.header(0)->titleLabel()->font(), headerFont);
    fontSize.reset();
}

TEST_F(CompareViewTest, AddModelSheetListsTheModelsWithoutAColumnAndAddsThePickedOne) {
    vm.setSourceLang("en");
    vm.setTargetLang("es");
    vm.setCompareMode(true);
    // Compare mode starts the system column by itself. Its arrival is awaited, so that it cannot
    // come later and disturb the results set by hand.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.compareResults().isEmpty(); }, 5000)); // the system column
    // Qwen has a column already, which leaves two to offer. They are listed by name, although zeta
    // comes first here.
    vm.setInstalledModels({"zeta", kQwen.modelId, kLlama.modelId});
    show({{kApple, finished("Hola.")}, {kQwen, finished("Hola.")}});

    view.addModelButton()->click();
    AddMLXModelSheet* sheet = view.addModelSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(480, 360));
    ASSERT_EQ(sheet->modelRows().size(), 2);
    const auto rowTexts = [](QPushButton* row) {
        QStringList texts;
        for (QLabel* label : row->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts;
    };
    EXPECT_EQ(rowTexts(sheet->modelRows()[0]), (QStringList{"Llama-3.2-3B-Instruct-4bit", kLlama.modelId}));
    EXPECT_EQ(rowTexts(sheet->modelRows()[1]), (QStringList{"zeta", "zeta"})); // an id without a slash, twice

    // Cancel adds nothing; Escape neither.
    sheet->cancelButton()->click();
    // The sheet closes by way of the event loop, and addModelSheet gives null once it is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.addModelSheet(); }, 2000));
    view.addModelButton()->click();
    QTest::keyClick(view.addModelSheet(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.addModelSheet(); }, 2000));
    EXPECT_EQ(vm.compareResults().size(), 2);

    view.addModelButton()->click();
    view.addModelSheet()->modelRows()[0]->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.addModelSheet(); }, 2000));
    EXPECT_TRUE(vm.compareResults().contains(kLlama)); // its load then fails here: no such folder
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.isTranslating(); }, 5000));

    // Every model has a column: the sheet says so, and "Open Models…" leads to the Models window.
    vm.setInstalledModels({kQwen.modelId});
    view.flush();
    EXPECT_FALSE(view.isAddModelBarShown());
    // Built directly, because the bar with the add button is hidden once no model is left to
    // offer.
    AddMLXModelSheet empty(&vm);
    EXPECT_TRUE(empty.isEmptyStateShown());
    QSignalSpy openModels(&empty, &AddMLXModelSheet::openModelsRequested);
    empty.openModelsButton()->click();
    EXPECT_EQ(openModels.count(), 1);
}

TEST_F(CompareViewTest, DraftCopiesAndClearsAndWhatIsTypedOrClearedIsSaved) {
    ShortcutHints hints;
    DraftEditor draft(&vm, &fontSize, &hints);
    EXPECT_FALSE(draft.copyButton()->isEnabled());
    EXPECT_FALSE(draft.clearButton()->isEnabled());
    EXPECT_EQ(draft.editor()->accessibleName(), "Compare mode draft");
    EXPECT_NE(draft.editor()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    // An open entry gives the draft a place to be saved, and the id is kept to read it back.
    const QString id = history.createEntry("Uno.", "One.", "Spanish", "es", "English", "en", "m", std::nullopt, {});
    vm.setCurrentEntryId(id);
    vm.setSaveStatus(SaveStatus::saved(QDateTime::currentDateTime()));
    QTest::keyClicks(draft.editor(), "Draft");
    EXPECT_EQ(vm.targetText(), "Draft");
    EXPECT_TRUE(vm.saveStatus().is(SaveStatus::Kind::Idle)); // no longer "Saved" beside unsaved text
    EXPECT_TRUE(draft.copyButton()->isEnabled());
    vm.setCurrentEntryId(std::nullopt); // what is pending is written when the entry closes
    // The write may finish some time after the entry is closed, so the history is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.loadEntry(id).target == "Draft"; }));

    vm.setCurrentEntryId(id);
    draft.clearButton()->click();
    EXPECT_EQ(vm.targetText(), "");
    EXPECT_FALSE(draft.clearButton()->isEnabled());
    vm.setCurrentEntryId(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.loadEntry(id).target.isEmpty(); }));
}

// Off screen the draft leaves a changing translation alone, and shows the latest when it appears.
TEST_F(CompareViewTest, TheDraftTakesTheTranslationWhenItShows) {
    ShortcutHints hints;
    DraftEditor draft(&vm, &fontSize, &hints);
    vm.setTargetText("First.");
    vm.setTargetText("Second.");
    EXPECT_EQ(draft.editor()->text(), "");
    // The button follows the view model's text, not the editor's, which is still empty here.
    EXPECT_TRUE(draft.clearButton()->isEnabled());
    draft.show();
    EXPECT_EQ(draft.editor()->text(), "Second.");
    vm.setTargetText("Third.");
    EXPECT_EQ(draft.editor()->text(), "Third.");
}

TEST_F(CompareViewTest, CompareToggleEntersWithTwoEnginesNoRunAndNoReviewAndAlwaysLeaves) {
    QAction review;
    review.setCheckable(true);
    CompareToggle toggle(&vm, &review);
    EXPECT_FALSE(toggle.isEnabled());
    EXPECT_EQ(toggle.toolTip(), "Compare needs at least 2 engines available");
    EXPECT_EQ(toggle.text(), "Compare");

    // The system service and Ollama make two engines, the least that compare needs.
    vm.setAppleTranslationAvailable(true);
    vm.selectOllamaModel("aya:8b");
    EXPECT_TRUE(toggle.isEnabled());
    EXPECT_EQ(toggle.toolTip(), "Run two or three engines side by side");
    // A run in progress blocks entering, and so does review mode further down, with the engines
    // unchanged.
    vm.setIsTranslating(true);
    EXPECT_FALSE(toggle.isEnabled());
    EXPECT_EQ(toggle.toolTip(), "Finish or cancel the current translation first");
    vm.setIsTranslating(false);
    review.setChecked(true);
    EXPECT_FALSE(toggle.isEnabled());
    review.setChecked(false);

    toggle.trigger();
    EXPECT_TRUE(vm.compareMode());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.text(), "Finish compare");
    // Fewer engines while on (a model failed to load, a pair the system service lacks): leaving
    // stays possible, and so it does in review mode.
    vm.selectAppleTranslation();
    vm.setAppleTranslationAvailable(false);
    EXPECT_TRUE(toggle.isEnabled());
    EXPECT_TRUE(toggle.isChecked());
    review.setChecked(true);
    EXPECT_TRUE(toggle.isEnabled());
    toggle.trigger();
    EXPECT_FALSE(vm.compareMode());
    EXPECT_FALSE(toggle.isChecked());
    // Out of compare mode the conditions for entering count again, and review is still checked,
    // which alone would disable the toggle.
    EXPECT_FALSE(toggle.isEnabled());
}

} // namespace

namespace {

// The whole window with the scripted system service and an Ollama model that no server answers.
class CompareWindowTest : public ViewModelTest {
protected:
    // The members exist by now, so the window and its toggle see these changes through vm.
    // Awaiting the availability lets the tests find the system engine ready from their first line.
    CompareWindowTest() {
        vm.setSourceLang("en");
        vm.setTargetLang("es");
        vm.selectOllamaModel("aya:8b");
        awaitTask(vm.refreshAppleAvailability());
    }
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10'000); }

    MainWindow window{&vm, &fontSize};
    CompareToggle* toggle = window.compareToggle();
};

TEST_F(CompareWindowTest, CompareLayoutFillsTheSystemColumnAndFinishingRestoresThePanes) {
    vm.setSourceText("hello\n\nworld");
    ASSERT_TRUE(toggle->isEnabled());
    toggle->trigger();
    ASSERT_TRUE(vm.compareMode());
    CompareLayout* layout = window.workArea()->compareLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->widget(0), window.sourcePane());
    EXPECT_EQ(layout->widget(1), layout->compareView());
    EXPECT_EQ(layout->widget(2), layout->draftEditor());

    // The system column starts by itself and is filled by the window's run.
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().value(kApple).text == "HELLO\n\nWORLD" && !vm.isTranslating(); }));
    // The scripted service answers in capitals. Comparing the whole output also proves that no
    // progress, running mark or error is left.
    EXPECT_EQ(vm.compareResults().value(kApple), finished("HELLO\n\nWORLD"));
    EXPECT_FALSE(vm.currentEntryId()); // nothing goes to the history

    // The Ollama column fails alone: no alert, no retry, no lost connection.
    vm.startTranslation();
    // This run takes in the Ollama column too; nothing listens at its address, so the request
    // fails and the column gets an error.
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().value(kOllama).error.has_value() && !vm.isTranslating(); }));
    EXPECT_FALSE(vm.lastError());
    EXPECT_FALSE(vm.ollamaConnectionLost());

    QSignalSpy windows(&window, &MainWindow::windowRequested);
    layout->compareView()->chooseModelButton()->click();
    ASSERT_EQ(windows.count(), 1);
    EXPECT_EQ(windows.at(0).at(0).value<WindowId>(), WindowId::Models);

    layout->compareView()->flush();
    layout->compareView()->cell(1, 0)->useButton()->click();
    EXPECT_EQ(vm.targetText(), "\n\nWORLD");
    toggle->trigger();
    EXPECT_FALSE(vm.compareMode());
    EXPECT_EQ(window.workArea()->compareLayout(), nullptr);
    EXPECT_EQ(window.workArea()->panes()->widget(0), window.sourcePane());
    EXPECT_EQ(window.workArea()->panes()->widget(1), window.targetPane());
    EXPECT_TRUE(vm.compareResults().isEmpty());
    EXPECT_EQ(vm.targetText(), "\n\nWORLD"); // the draft is the target
}

TEST_F(CompareWindowTest, AModelThatFailsToLoadLeavesFinishCompareAvailable) {
    vm.setSourceText("hello");
    toggle->trigger();
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().value(kApple).text == "HELLO" && !vm.isTranslating(); }));
    const CompareEngineKey missing = CompareEngineKey::mlx("mlx-community/not-installed");
    vm.addModelToCompare(missing.modelId);
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().value(missing).error.has_value() && !vm.isTranslating(); }));
    EXPECT_EQ(vm.availableCompareEngines(), QList{kApple}); // the failed load cleared the Ollama choice
    // One engine is left, too few to enter, yet the toggle must still let the user out.
    EXPECT_TRUE(toggle->isEnabled());
    toggle->trigger();
    EXPECT_FALSE(vm.compareMode());
    EXPECT_EQ(window.workArea()->compareLayout(), nullptr);
}

TEST_F(CompareWindowTest, ASystemFailureStaysInItsColumn) {
    // The word FAIL makes the scripted service break with the message checked below.
    vm.setSourceText("this will FAIL");
    toggle->trigger();
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().value(kApple).error.has_value(); }));
    EXPECT_EQ(vm.compareResults().value(kApple).error, "Error: the mode broke");
    EXPECT_FALSE(vm.isTranslating());
    EXPECT_FALSE(vm.lastError());
}

} // namespace

namespace {

// An Ollama whose model translates the first chunk it is sent, then crashes on every later one.
class CrashingOllama {
public:
    CrashingOllama() {
        m_http.server().Post("/api/chat", [this](const httplib::Request&, httplib::Response& res) {
            // The post-increment gives the first request 0 and later ones 1 and up, so one chat is
            // answered. The count runs for the server's whole life and is not reset between
            // translations.
            if (m_chats++ == 0) {
                // The reply is one line of streamed JSON, already marked done; the "\n" outside
                // the raw string is a real line feed that ends it.
                res.set_content(R"({"message":{"role":"assistant","content":"Bir."},"done":true})" "\n",
                                "application/x-ndjson");
                return;
            }
            res.status = 500;
            res.set_content(R"({"error":"llama runner process has terminated: signal: killed"})", "application/json");
        });
        m_http.start();
    }
    QUrl url() const { return m_http.url(QString()); }

private:
    // Atomic because the server calls the handler on threads of its own. Declared before m_http,
    // it is destroyed after it, so a late request still finds the counter.
    std::atomic<int> m_chats = 0;
    HttpTestServer m_http;
};

// The shared fixture points Ollama at a port where nothing listens; this one makes its own set of
// objects over the crashing server.
class CompareFailureTest : public ::testing::Test {
protected:
    CompareFailureTest() {
        QSettings().clear();
        QSettings().setValue(QStringLiteral("hasLaunchedBefore"), true);
        vm.setSourceLang("en");
        vm.setTargetLang("es");
        vm.selectOllamaModel("aya:8b");
        awaitTask(vm.refreshAppleAvailability());
    }

    ScriptedApertium apertium;
    CrashingOllama ollama;
    // Needs the server's URL, so ollama is declared first; vm refers into setup and comes after
    // it.
    MainWindowSetup setup{ollama.url()};
    TranslatorViewModel& vm = setup.vm;
};

// Ollama fails on its second chunk while the system column is still at work: the Ollama header
// says why at once and keeps saying it, its first chunk stays, and the system column runs on.
TEST_F(CompareFailureTest, AColumnThatFailsSaysWhyWhileTheOtherRunsOn) {
    const auto waitFor = [](const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20'000); };
    setup.window.compareToggle()->trigger();
    // The source is still empty here, so both columns stand before a chunk is sent and the
    // server's one good reply is not used up early.
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().size() == 2; }));
    // Two chunks; the system service takes its time over the second.
    vm.setSourceText(QString("hello ").repeated(120) + "\n\n" + QString("SLOW world ").repeated(60));
    vm.startTranslation();
    CompareView* view = setup.window.workArea()->compareLayout()->compareView();
    const CompareEngineKey ollamaKey = CompareEngineKey::ollama();
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().value(ollamaKey).error.has_value(); }));
    view->flush();
    ASSERT_EQ(view->columnCount(), 2);
    const QString killed = "Ollama returned HTTP 500: llama runner process has terminated: signal: killed";
    EXPECT_EQ(view->header(1)->errorLabel()->text(), killed);
    EXPECT_TRUE(view->header(1)->errorLabel()->isVisibleTo(view));
    // Depends on the second system chunk being slow: the failure has to be seen while that one is
    // at work.
    EXPECT_TRUE(vm.compareResults().value(kApple).isRunning);
    EXPECT_TRUE(view->header(0)->spinner()->isVisibleTo(view));
    EXPECT_FALSE(view->header(0)->errorLabel()->isVisibleTo(view));

    ASSERT_TRUE(waitFor([&] { return !vm.isTranslating(); }));
    view->flush();
    // SLOW WORLD comes from the second chunk, so the system column went on to the end after the
    // other failed.
    EXPECT_TRUE(vm.compareResults().value(kApple).text.contains("SLOW WORLD"));
    ASSERT_EQ(view->rowCount(), 2);
    // The one good reply fills row 0; the failed chunk added no text.
    EXPECT_EQ(view->cell(0, 1)->textLabel()->text(), "Bir.");
    EXPECT_EQ(view->header(1)->errorLabel()->text(), killed);
    EXPECT_TRUE(view->header(1)->errorLabel()->isVisibleTo(view));
    EXPECT_FALSE(vm.lastError());
}

} // namespace
