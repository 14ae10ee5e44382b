/*
 * Checks how a review splits source and target into paragraph rows, and how an edit in one row
 * flows back into the whole target. The tests type into a row's editor, then compare the full
 * target with what the neighbouring rows show, because an edit can change which paragraph belongs
 * to which row. The row being typed in is the exception: it keeps its own text while its editor
 * has the keyboard and follows the split once left. The last test covers long texts, where row
 * widgets exist only around the visible part.
 */
#include "BoundTextEditor.h"
#include "ReviewModel.h"
#include "ReviewView.h"
#include "WorkspaceFixture.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QWheelEvent>

namespace {

class ReviewViewTest : public WorkspaceFixture {
protected:
    ReviewViewTest() {
        // Tall enough to have all rows of the short texts in view, so that rowWidget finds a
        // widget for each of them.
        view.resize(1000, 3000);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    // Counts visible rows only, so a row widget that is kept but hidden does not add to the
    // number.
    int rowWidgetsShown() const {
        const QList<ReviewRow*> rows = view.findChildren<ReviewRow*>();
        return int(std::count_if(rows.begin(), rows.end(), [](const ReviewRow* row) { return row->isVisible(); }));
    }

    // Puts the caret at the end of the row's editor, as a click there would.
    BoundTextEditor* editRow(int row) {
        ReviewRow* widget = view.rowWidget(row);
        // ASSERT_NE needs a function that returns void, so a missing widget is reported with
        // EXPECT_NE and the row number. Call this only for a row that is in view.
        EXPECT_NE(widget, nullptr) << row;
        BoundTextEditor* editor = widget->editor();
        editor->setFocus(Qt::MouseFocusReason);
        editor->moveCursor(QTextCursor::End);
        return editor;
    }

    ReviewView view{&vm};
};

TEST_F(ReviewViewTest, OneRowPerParagraphOfTheLongerSide) {
    EXPECT_EQ(view.rowCount(), 0); // nothing to review

    // Blank lines, or lines of spaces, separate paragraphs; a line feed breaks a line in one.
    vm.setSourceText("A\n\n\n  B  \n   \nC");
    // The source has three paragraphs and the target five, with "c" and "c2" sharing one, so the
    // longer side gives five rows and the last two have an empty source.
    vm.setTargetText("a\n\nb\n\nc\nc2\n\nd\n \ne");
    ASSERT_EQ(view.rowCount(), 5);
    const QStringList sources = {"A", "B", "C", "", ""};
    const QStringList targets = {"a", "b", "c\nc2", "d", "e"};
    for (int row = 0; row < 5; ++row) {
        ReviewRow* widget = view.rowWidget(row);
        ASSERT_NE(widget, nullptr) << row;
        EXPECT_EQ(widget->sourceView()->toPlainText(), sources[row]) << row;
        EXPECT_EQ(widget->editor()->text(), targets[row]) << row;
        // Alternatives are made from a source paragraph, which rows 3 and 4 lack.
        EXPECT_EQ(widget->alternativesButton()->isEnabled(), row < 3) << row;
    }

    // Now the source is the longer side: three rows stay, and row 2 has no target text.
    vm.setTargetText("a");
    EXPECT_EQ(view.rowCount(), 3);
    EXPECT_EQ(view.rowWidget(2)->editor()->text(), "");
    EXPECT_EQ(view.rowWidget(3), nullptr);
}

TEST_F(ReviewViewTest, ASpaceAndAWordTypedAtAParagraphsEndLandThereAndNowhereElse) {
    vm.setSourceText("One\n\nTwo\n\nThree");
    // The spacing is uneven on purpose: an extra blank line, an indent, trailing spaces and a tab.
    // An edit that split the target and joined it again would even these out, so the comparisons
    // below show that only the edited paragraph's own stretch is replaced.
    const QString verse = "Bir\n\nİki\n\n\n  Üç  \n\tDört";
    vm.setTargetText(verse);
    // Created after the texts are set, so it records only the changes that typing causes.
    QSignalSpy changedRows(view.model(), &ReviewModel::dataChanged);
    BoundTextEditor* editor = editRow(1);

    QTest::keyClicks(editor, " yeni");
    EXPECT_EQ(vm.targetText(), "Bir\n\nİki yeni\n\n\n  Üç  \n\tDört");
    EXPECT_EQ(editor->text(), "İki yeni");
    EXPECT_EQ(view.rowWidget(1)->editor(), editor);
    // The first and last index of each change must both be row 1; a wider range would refresh rows
    // nobody touched.
    for (const QList<QVariant>& change : changedRows) {
        EXPECT_EQ(change[0].toModelIndex().row(), 1);
        EXPECT_EQ(change[1].toModelIndex().row(), 1);
    }

    // A space at the very end stays in the target while the editor types on.
    QTest::keyClicks(editor, " ");
    EXPECT_EQ(vm.targetText(), "Bir\n\nİki yeni \n\n\n  Üç  \n\tDört");
    // Paragraphs are shown trimmed. Were the editor refilled from the split after the space, the
    // space would be lost and "x" would stick to "yeni".
    QTest::keyClicks(editor, "x");
    EXPECT_EQ(vm.targetText(), "Bir\n\nİki yeni x\n\n\n  Üç  \n\tDört");
}

TEST_F(ReviewViewTest, TextTypedPastTheLastTargetParagraphFollowsIt) {
    vm.setSourceText("1\n\n2\n\n3\n\n4\n\n5");
    vm.setTargetText("A\n\nB");
    BoundTextEditor* editor = editRow(4);
    QTest::keyClicks(editor, "xy");
    // The target has no paragraphs 2 and 3 to put in front, so the text typed in row 4 becomes the
    // third paragraph, which belongs to row 2. The "y" must extend the paragraph that "x" made,
    // not start another. Until the editor is left, rows 2 and 4 both show "xy".
    EXPECT_EQ(Paragraphs::split(vm.targetText()), (QStringList{"A", "B", "xy"}));
    EXPECT_TRUE(vm.targetText().startsWith("A\n\nB"));
    EXPECT_EQ(view.rowWidget(2)->editor()->text(), "xy");
    EXPECT_EQ(editor->text(), "xy"); // the row typed in keeps what it holds

    // Once the editor is left, its row shows the paragraph the split finds there.
    editor->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.rowWidget(4)->editor()->text(), "");
}

TEST_F(ReviewViewTest, AnEmptiedParagraphKeepsItsRowWhileItsEditorHasTheKeyboard) {
    vm.setSourceText("1\n\n2\n\n3");
    vm.setTargetText("A\n\nB\n\nC");
    BoundTextEditor* editor = editRow(1);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    // The split finds only A and C, which alone would put C in row 1. The emptied row is held open
    // instead, so the rows show A, nothing and C.
    EXPECT_EQ(Paragraphs::split(vm.targetText()), (QStringList{"A", "C"}));
    // The paragraph after it stays in its row instead of vanishing under the empty editor.
    EXPECT_EQ(view.rowWidget(1)->editor()->text(), "");
    EXPECT_EQ(view.rowWidget(2)->editor()->text(), "C");
    QTest::keyClicks(editor, "b");
    // The new text goes back between A and C, with one blank line on either side as before.
    EXPECT_EQ(vm.targetText(), "A\n\nb\n\nC");

    // Emptied and left: the split closes the gap.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    editor->clearFocus();
    QCoreApplication::processEvents();
    // C moves up one row, and row 2 is left with the source paragraph "3" alone.
    EXPECT_EQ(view.rowWidget(1)->editor()->text(), "C");
    EXPECT_EQ(view.rowWidget(2)->editor()->text(), "");
}

TEST_F(ReviewViewTest, ALineBreakTypedInsideAParagraphStaysInItAndABlankLineMakesTwo) {
    vm.setSourceText("One\n\nTwo");
    vm.setTargetText("Birinci ikinci\n\nSon");
    BoundTextEditor* editor = editRow(0);
    // These two moves put the caret after "Birinci " and before "ikinci", so the space stays on
    // the first line when Return breaks it.
    editor->moveCursor(QTextCursor::StartOfLine);
    editor->moveCursor(QTextCursor::NextWord);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(vm.targetText(), "Birinci \nikinci\n\nSon");
    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.rowWidget(1)->editor()->text(), "Son");
    // The second line feed makes a blank line, and the split now finds "Birinci", "ikinci" and
    // "Son". Row 1 shows "ikinci" while the editor in row 0 still holds both halves.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(vm.targetText(), "Birinci \n\nikinci\n\nSon");
    EXPECT_EQ(view.rowCount(), 3);
    EXPECT_EQ(view.rowWidget(1)->editor()->text(), "ikinci");
    EXPECT_EQ(editor->text(), "Birinci \n\nikinci");
    // Typing goes on in the second half, so the editor must still stand for the whole stretch it
    // holds. Writing it back over "Birinci" alone would put "ikinci" into the target twice.
    QTest::keyClicks(editor, "!");
    EXPECT_EQ(vm.targetText(), "Birinci \n\n!ikinci\n\nSon");
}

TEST_F(ReviewViewTest, AlternativesAreOfferedForSourceParagraphsUnlessTheSystemServiceTranslates) {
    vm.setSourceText("One\n\nTwo");
    vm.setTargetText("Bir\n\nİki\n\nÜç");
    vm.setUseAppleTranslation(true);
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(view.rowWidget(row)->alternativesButton()->isEnabled()) << row;
    // With the system service off, the source decides again: row 1 has "Two", row 2 has only a
    // target paragraph.
    vm.setUseAppleTranslation(false);
    EXPECT_TRUE(view.rowWidget(1)->alternativesButton()->isEnabled());
    EXPECT_FALSE(view.rowWidget(2)->alternativesButton()->isEnabled());

    QTest::mouseClick(view.rowWidget(1)->alternativesButton(), Qt::LeftButton);
    EXPECT_EQ(vm.alternativesParagraphIndex(), 1);
    EXPECT_EQ(vm.alternativesSourceParagraph(), "Two");
    EXPECT_EQ(vm.alternativesEngine(), std::nullopt);
    vm.closeAlternatives();
}

TEST_F(ReviewViewTest, ALongTextHasWidgetsOnlyForTheRowsInViewEachFittingItsText) {
    QStringList source, target;
    for (int i = 0; i < 1000; ++i) {
        source << QString("Source paragraph %1, long enough to wrap onto a second line in a narrow column.").arg(i);
        // Every seventh target is much longer, so row heights differ and no single estimate fits
        // them all. Row 700, used below, is one of the long ones.
        target << QString("Hedef paragraf %1.").arg(i) + (i % 7 == 0 ? QString(" Uzun").repeated(40) : QString());
    }
    vm.setSourceText(source.join("\n\n"));
    vm.setTargetText(target.join("\n\n"));
    view.resize(700, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.rowCount(), 1000);
    EXPECT_LT(rowWidgetsShown(), 12);

    view.scrollToRow(700);
    QCoreApplication::processEvents();
    ReviewRow* widget = view.rowWidget(700);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->editor()->text(), target[700]);
    EXPECT_LT(rowWidgetsShown(), 12);
    // Every text view shows its whole text without scrolling.
    for (QPlainTextEdit* textView : {widget->sourceView(), static_cast<QPlainTextEdit*>(widget->editor())})
        EXPECT_EQ(textView->verticalScrollBar()->maximum(), 0);
    // The rows above were estimated: measured as they come into view, they leave this row where it
    // is on screen.
    EXPECT_EQ(widget->y(), 0);
    for (int step = 1; step <= 3; ++step) {
        // Scrolling up brings in rows whose height was only estimated. Measuring them shifts the
        // content, and the scroll bar's value has to be corrected by the same amount, so each step
        // starts from the current value instead of counting down from the first.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 40);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.rowWidget(700), widget);
        EXPECT_EQ(widget->y(), 40 * step);
        // rowRect is in content coordinates; less the scroll value, it must agree with where the
        // widget really is: 40, 80, then 120.
        EXPECT_EQ(view.rowRect(700).top() - view.verticalScrollBar()->value(), 40 * step);
    }

    // The wheel over a row's text scrolls the review.
    const int before = view.verticalScrollBar()->value();
    const QPointF inside(10, 10);
    // An angle delta of -120 is one notch downwards. The editor shows its whole text and has
    // nothing to scroll itself, so the event must reach the review.
    QWheelEvent wheel(inside, widget->editor()->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget->editor()->viewport(), &wheel);
    EXPECT_GT(view.verticalScrollBar()->value(), before);
}

} // namespace
