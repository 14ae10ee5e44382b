/*
 * Drives a whole main window and checks that the review toggle, the work area and the view model
 * stay in step. The tests set texts and modes on the view model or trigger the toggle, then look
 * at the review the work area holds. Where they type into a row's editor, they read the result
 * back from the view model's target text.
 */
#include "BoundTextEditor.h"
#include "HistorySidebar.h"
#include "EditorFontSize.h"
#include "MainWindow.h"
#include "ReviewToggle.h"
#include "ReviewView.h"
#include "ShortcutHints.h"
#include "TargetPane.h"
#include "WorkArea.h"
#include "WorkspaceFixture.h"

#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTextCursor>

namespace {

class ReviewModeTest : public WorkspaceFixture {
protected:
    ReviewModeTest() {
        window.show();
        window.activateWindow();
        // Shortcuts and keyboard focus work only in an active window, so activation is awaited
        // before a test sends keys.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Declared before the window, which is given its address; the toggle comes last because it is
    // fetched from the window.
    EditorFontSize fontSize;
    MainWindow window{&vm, &fontSize};
    ReviewToggle* toggle = window.reviewToggle();
};

TEST_F(ReviewModeTest, TheToggleNeedsATranslationAndNoCompareMode) {
    EXPECT_TRUE(window.historySidebar()->isVisible());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(toggle->text(), "Review");

    vm.setTargetText("Bir.\n\nİki.");
    EXPECT_TRUE(toggle->isEnabled());
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), "Close Review");
    ASSERT_NE(window.workArea()->review(), nullptr);
    EXPECT_TRUE(window.workArea()->review()->isVisible());
    window.hints()->setShown(true);
    EXPECT_EQ(toggle->text(), "Close Review Ctrl+R");
    window.hints()->setShown(false);

    // Cleared while reviewing: the toggle stays on, and Ctrl+R does nothing until there is text.
    vm.setTargetText("");
    EXPECT_FALSE(toggle->isEnabled());
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_NE(window.workArea()->review(), nullptr);

    vm.setTargetText("Bir.");
    // Compare mode takes the review away without unchecking the toggle, so the review is back as
    // soon as the mode ends.
    vm.bindableCompareMode().setValue(true);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(window.workArea()->review(), nullptr);
    vm.bindableCompareMode().setValue(false);
    EXPECT_NE(window.workArea()->review(), nullptr);

    // The toggle is still on from the first Ctrl+R, so this trigger closes the review.
    toggle->trigger();
    EXPECT_EQ(window.workArea()->review(), nullptr);
    EXPECT_TRUE(window.targetPane()->isVisible());
}

TEST_F(ReviewModeTest, EachReviewStartsAfreshAndThePanesComeBackEven) {
    vm.setSourceText("One.\n\nTwo.");
    vm.setTargetText("Bir.\n\nİki.");
    QSplitter* panes = window.workArea()->panes();
    // Starts lopsided, so that the even widths at the end must come from closing the review.
    panes->setSizes({100, panes->width() - 100});
    toggle->trigger();
    // A QPointer turns null when its object is destroyed, so the check below shows the review
    // deleted, not just hidden.
    QPointer<ReviewView> first = window.workArea()->review();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rowCount(), 2);
    toggle->trigger();
    EXPECT_FALSE(first);
    // An odd width cannot be halved: 801 pixels give 400 and 401.
    EXPECT_LE(std::abs(panes->sizes()[0] - panes->sizes()[1]), 1);
}

TEST_F(ReviewModeTest, TypingInTheReviewIsSavedIntoTheOpenEntry) {
    // The stored entry and the view model hold the same texts, so the typing is the only
    // difference left to save.
    const QString id = history.createEntry("One.", "Bir.", "English", "en", "Turkish", "tr", "m", std::nullopt, {});
    vm.setSourceText("One.");
    vm.setTargetText("Bir.");
    vm.setCurrentEntryId(id);
    vm.setSaveStatus(SaveStatus::saved(QDateTime::currentDateTime()));
    toggle->trigger();
    ReviewRow* row = window.workArea()->review()->rowWidget(0);
    ASSERT_NE(row, nullptr);
    row->editor()->setFocus();
    row->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(row->editor(), " Evet.");
    QCoreApplication::processEvents();
    EXPECT_EQ(vm.targetText(), "Bir. Evet.");
    EXPECT_TRUE(vm.saveStatus().is(SaveStatus::Kind::Idle)); // no longer "Saved" beside unsaved text
    vm.setCurrentEntryId(std::nullopt); // what is pending is written when the entry closes
    // The write may land later, so the entry is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.loadEntry(id).target == "Bir. Evet."; }));
}

TEST_F(ReviewModeTest, TheReviewTakesNoTypingWhileARunStreamsIntoTheTarget) {
    vm.setSourceText("One.\n\nTwo.");
    vm.setTargetText("Bir.");
    toggle->trigger();
    ReviewRow* row = window.workArea()->review()->rowWidget(0);
    ASSERT_NE(row, nullptr);
    vm.setIsTranslating(true);
    EXPECT_TRUE(row->editor()->isReadOnly());
    EXPECT_EQ(row->editor()->viewport()->backgroundRole(), QPalette::Window);
    row->editor()->setFocus();
    row->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(row->editor(), " Evet.");
    // Row 1 already stood there for "Two."; now that it gets text, it must be locked as well.
    vm.setTargetText("Bir.\n\nİki.");
    ASSERT_NE(window.workArea()->review()->rowWidget(1), nullptr);
    EXPECT_TRUE(window.workArea()->review()->rowWidget(1)->editor()->isReadOnly());

    vm.setIsTranslating(false);
    // The keys typed during the run are dropped, not held back until it ends.
    EXPECT_EQ(vm.targetText(), "Bir.\n\nİki.");
    EXPECT_FALSE(row->editor()->isReadOnly());
    EXPECT_EQ(row->editor()->viewport()->backgroundRole(), QPalette::Base);
    // The caret is still at the end of "Bir.", so the new key lands before the blank line.
    QTest::keyClicks(row->editor(), "!");
    EXPECT_EQ(vm.targetText(), "Bir.!\n\nİki.");
}

} // namespace
