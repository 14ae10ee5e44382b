/*
 * Checks the history sidebar by recording entries in the store and then sending mouse events to
 * the list, as a user would. Entries go in through record(), the sidebar's model picks them up,
 * and clicks come back as changes in the view model or the store. The clock, the store and the
 * view model are shared through the base fixture, and the clock moves on with each recorded entry,
 * so the latest one is row 0 and earlier ones move down. The tests cover what rows show, hovering,
 * opening and deleting entries, and the questions asked before text or history is lost.
 */
#include "HistoryListModel.h"
#include "HistoryRowDelegate.h"
#include "HistorySidebar.h"
#include "WorkspaceFixture.h"

#include "AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <ctime>

namespace {

using namespace std::chrono_literals;

class HistorySidebarTest : public WorkspaceFixture {
protected:
    // The list must be laid out and on screen before row rectangles and mouse positions mean
    // anything. The height of 600 leaves room for the point at y 550, which tests use as a place
    // below the rows. A failure is only noted here, since a fatal assertion cannot be used in a
    // constructor.
    HistorySidebarTest() {
        sidebar.resize(260, 600);
        sidebar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    }

    // A translation recorded at the fixture's clock, a minute after the one before.
    QString record(const QString& target, const std::optional<QString>& file = std::nullopt) {
        // Moved on before the entry is written, so no two entries made here share a time and their
        // order is certain.
        now = now.addSecs(60);
        return history.createEntry("source of " + target, target, "English", "en", "Turkish", "tr", "m", file, {});
    }
    // In the viewport's coordinates, so events have to be sent to the viewport and not to the list
    // itself.
    QPoint rowCenter(int row) const {
        return sidebar.list()->visualRect(sidebar.model()->index(row)).center();
    }
    // Asks the delegate where the button lies within the row, with the list's own font, so the
    // click follows the layout instead of a fixed offset.
    QPoint deleteButton(int row) const {
        const QRect rect = sidebar.list()->visualRect(sidebar.model()->index(row));
        return sidebar.delegate()->deleteButtonRect(rect, sidebar.list()->font()).center();
    }
    // A move to the place where the pointer already is may bring no event, so a test that hovers
    // the same spot again first moves away.
    void hover(int row) { QTest::mouseMove(sidebar.list()->viewport(), rowCenter(row)); }
    // Answers the open "Delete all translations?" confirmation with its button of that role.
    QAbstractButton* confirmationButton(QMessageBox::ButtonRole role) const {
        QMessageBox* box = sidebar.clearAllConfirmation();
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == role)
                return button;
        }
        // Null when no button has the role, so check the result where that could happen.
        return nullptr;
    }
    QStringList rowIds() const {
        QStringList ids;
        for (int row = 0; row < sidebar.model()->rowCount(); ++row)
            ids << sidebar.model()->index(row).data(HistoryListModel::IdRole).toString();
        return ids;
    }

    // Built after the base fixture and destroyed before it, so the view model is there for the
    // sidebar's whole life.
    HistorySidebar sidebar{&vm};
};

TEST_F(HistorySidebarTest, AnEmptyHistoryShowsItsStateAndNoClearAll) {
    EXPECT_TRUE(sidebar.emptyState()->isVisible());
    EXPECT_FALSE(sidebar.clearAllButton()->isVisible());
    // Nothing is refreshed by hand: recording through the shared store must update the sidebar by
    // itself.
    record("Bir");
    EXPECT_FALSE(sidebar.emptyState()->isVisible());
    EXPECT_TRUE(sidebar.clearAllButton()->isVisible());
}

TEST_F(HistorySidebarTest, RowsAreNewestFirstWithTheirPairAndFile) {
    const QString first = record("Bir");
    const QString second = record("İki", QString("a-rather-long-chapter-name-for-a-sidebar.docx"));
    EXPECT_EQ(rowIds(), (QStringList{second, first}));
    const QModelIndex top = sidebar.model()->index(0);
    // The pair is made from the language codes, not from the names English and Turkish that are
    // stored with them.
    EXPECT_EQ(top.data(HistoryListModel::PairRole).toString(), "en \u2192 tr");
    EXPECT_EQ(top.data(HistoryListModel::FilenameRole).toString(), "a-rather-long-chapter-name-for-a-sidebar.docx");
    // Without a file the role gives an invalid value, not an empty string.
    EXPECT_FALSE(sidebar.model()->index(1).data(HistoryListModel::FilenameRole).isValid());
    // A file name takes a second line.
    EXPECT_GT(sidebar.list()->visualRect(top).height(),
              sidebar.list()->visualRect(sidebar.model()->index(1)).height());
}

TEST_F(HistorySidebarTest, DatesShowInLocalTimeAndMalformedOnesAsStored) {
    // The time zone and the default locale belong to the whole process, so both are remembered
    // here and put back at the end for later tests.
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Istanbul");
    // Makes the C library read the changed variable.
    tzset();
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Istanbul is three hours ahead of UTC, so 14:07Z shows as 5:07 PM. With the offset +01:00 the
    // same clock time is 13:07 UTC and shows as 4:07 PM. Fractions of a second, a space instead of
    // the T and a thirteenth month are not converted but shown as stored.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"2025-03-05T14:07:00Z", "Mar 5, 2025 5:07 PM"},
        {"2025-03-05T14:07:00+01:00", "Mar 5, 2025 4:07 PM"},
        {"2025-03-05T14:07:00.250Z", "2025-03-05T14:07:00.250Z"},
        {"2025-03-05 14:07:00Z", "2025-03-05 14:07:00Z"},
        {"2025-13-45T14:07:00Z", "2025-13-45T14:07:00Z"},
        {"", ""},
        {"yesterday", "yesterday"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryListModel::rowDate(c.stored), c.shown) << c.stored;
    QLocale::setDefault(QLocale::c()); // whose short time has seconds
    // The nine seconds are dropped although this locale's short format would show them.
    EXPECT_EQ(HistoryListModel::rowDate("2025-03-05T14:07:09Z"), "5 Mar 2025 17:07");
    QLocale::setDefault(previous);
    qputenv("TZ", previousZone);
    tzset();
}

TEST_F(HistorySidebarTest, TheDeleteButtonBelongsToTheHoveredRowOnly) {
    const QString older = record("Bir");
    const QString newer = record("İki");
    // The older entry is row 1, because newer ones go on top.
    hover(1);
    EXPECT_EQ(sidebar.hoveredId(), older);
    hover(0);
    EXPECT_EQ(sidebar.hoveredId(), newer);
    QTest::mouseMove(sidebar.list()->viewport(), QPoint(100, 550)); // below the rows
    EXPECT_EQ(sidebar.hoveredId(), std::nullopt);

    // Where the button would be, a row not hovered opens instead of deleting.
    hover(1);
    // Row 1 has just been hovered, so the click lands on its button and deletes the older entry.
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, deleteButton(1));
    EXPECT_EQ(rowIds(), (QStringList{newer}));
    EXPECT_FALSE(history.hasEntry(older));
    EXPECT_EQ(vm.currentEntryId(), std::nullopt); // the delete did not open it
}

TEST_F(HistorySidebarTest, AClickOpensTheEntry) {
    const QString id = record("Merhaba", QString("letter.txt"));
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
    // Opening finishes after the click has returned, so the id is waited for before the texts are
    // compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.currentEntryId() == id; }));
    EXPECT_EQ(vm.targetText(), "Merhaba");
    EXPECT_EQ(vm.sourceText(), "source of Merhaba");
    EXPECT_EQ(vm.sourceLang(), "en");
    EXPECT_EQ(vm.targetLang(), "tr");
    EXPECT_EQ(vm.sourceFilename(), QString("letter.txt"));
}

TEST_F(HistorySidebarTest, WhileATranslationRunsRowsAreFadedAndOpenNothing) {
    const QString id = record("Merhaba");
    // Typed text would normally bring up the discard question. That it stays away shows that the
    // click is dropped before that point.
    vm.setSourceText("Hello world.");
    vm.setTargetText("Hola");
    vm.setIsTranslating(true);
    EXPECT_EQ(sidebar.list()->toolTip(), "Finish or cancel the current translation first");
    hover(0);
    EXPECT_EQ(sidebar.hoveredId(), std::nullopt); // no delete button either
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
    // Time for an entry to open, if the click had been let through.
    QTest::qWait(50);
    EXPECT_FALSE(sidebar.discardConfirmation()->isVisible());
    EXPECT_EQ(vm.currentEntryId(), std::nullopt);
    EXPECT_EQ(vm.targetText(), "Hola");

    vm.setIsTranslating(false);
    EXPECT_EQ(sidebar.list()->toolTip(), QString());
    EXPECT_EQ(sidebar.hoveredId(), id); // the row under the pointer shows its button again
    // Emptied so that the next click opens the entry without a question.
    vm.setSourceText({});
    vm.setTargetText({});
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm.currentEntryId() == id; }));
    QTest::mouseMove(sidebar.list()->viewport(), QPoint(100, 550)); // the next test's hover is a move again
}

TEST_F(HistorySidebarTest, ATypedSourceIsReplacedOnlyOnceTheUserAgrees) {
    const QString id = record("Merhaba");
    vm.setSourceText("A text typed and never translated.");
    // Refusing comes first because it must change nothing, which leaves the second round with the
    // same typed text to discard.
    for (bool discard : {false, true}) {
        QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
        QMessageBox* box = sidebar.discardConfirmation();
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), "Discard the text you typed?");
        EXPECT_EQ(box->windowModality(), Qt::WindowModal); // opened, not run in a loop of its own
        // The button is found by its role, so the test does not depend on its wording.
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == (discard ? QMessageBox::DestructiveRole : QMessageBox::RejectRole))
                button->click();
        }
        QTest::qWait(50);
        EXPECT_EQ(vm.currentEntryId(), discard ? std::optional(id) : std::nullopt) << discard;
        EXPECT_EQ(vm.sourceText(), discard ? "source of Merhaba" : "A text typed and never translated.");
    }

    // The open entry's own saved source is kept: another entry opens without a question.
    const QString other = record("İki");
    // The new entry is now row 0 and the one opened above has moved to row 1.
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.currentEntryId() == other; }));
    EXPECT_FALSE(sidebar.discardConfirmation()->isVisible());

    // Its source changed by hand is kept nowhere: asked again.
    vm.setSourceText("source of İki, edited");
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(1));
    EXPECT_TRUE(sidebar.discardConfirmation()->isVisible());
    // Closes the question without discarding, so the next check cannot mistake this box for a new
    // one.
    sidebar.discardConfirmation()->reject();
    EXPECT_EQ(vm.currentEntryId(), other);

    // So is a draft while no entry is open.
    vm.setCurrentEntryId(std::nullopt);
    // With the source empty, the translation text alone must be enough to bring up the question.
    vm.setSourceText({});
    vm.setTargetText("A draft taken from the compare columns");
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(1));
    EXPECT_TRUE(sidebar.discardConfirmation()->isVisible());
    sidebar.discardConfirmation()->reject();
}

// The reason an entry cannot be opened reaches the window; nothing changes, on disk or on screen.
TEST_F(HistorySidebarTest, AnEntryThatCannotBeOpenedSaysWhy) {
    const QString id = record("Merhaba");
    const QString folder = HistoryStore::historyDirectory() + "/" + id;
    // Written directly to the entry's folder, past the store, which would have saved valid text.
    QFile source(folder + "/source.txt");
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // In UTF-8 the byte E9 opens a sequence of three and must be followed by continuation bytes. A
    // space follows, so decoding has to fail.
    source.write("caf\xe9 au lait"); // Latin-1, not UTF-8
    source.close();
    // Lists each file as its name and its bytes in hex, so a changed, added or removed file makes
    // two snapshots differ.
    const auto snapshot = [&] {
        QStringList files;
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile file(folder + "/" + name);
            files.append(name + "=" + (file.open(QIODevice::ReadOnly) ? file.readAll().toHex() : "?"));
        }
        return files;
    };
    // Taken after the file was spoiled, so the comparison covers just the attempt to open it.
    const QStringList before = snapshot();

    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.lastError().has_value(); }));
    // The message names the exact file, in the platform's own path style.
    EXPECT_EQ(*vm.lastError(), "This translation cannot be opened. \u201C" +
                                   QDir::toNativeSeparators(folder + "/source.txt") + "\u201D is not UTF-8 text.");
    EXPECT_EQ(vm.currentEntryId(), std::nullopt);
    EXPECT_EQ(vm.sourceText(), QString());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(HistorySidebarTest, ClearAllAsksFirstAndCancellingDeletesNothing) {
    record("Bir");
    record("İki");
    // Cancelling first leaves both entries for the second round: the count stays at 2, then drops
    // to 0.
    for (bool confirm : {false, true}) {
        QTest::mouseClick(sidebar.clearAllButton(), Qt::LeftButton);
        QMessageBox* box = sidebar.clearAllConfirmation();
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), "Delete all translations?");
        // The question once, with no message and no second copy in the title bar.
        EXPECT_TRUE(box->informativeText().isEmpty());
        EXPECT_NE(box->windowTitle(), box->text());
        QAbstractButton* choice = confirmationButton(confirm ? QMessageBox::DestructiveRole : QMessageBox::RejectRole);
        // Stops the test before a missing button would be clicked through a null pointer.
        ASSERT_NE(choice, nullptr);
        if (confirm)
            EXPECT_EQ(choice->text(), "Delete All");
        choice->click();
        EXPECT_EQ(sidebar.model()->rowCount(), confirm ? 0 : 2) << confirm;
    }
    EXPECT_TRUE(sidebar.emptyState()->isVisible());
    EXPECT_FALSE(sidebar.clearAllButton()->isVisible());
    // Looks at the disk as well as the list: no entry folder may remain.
    EXPECT_TRUE(QDir(HistoryStore::historyDirectory()).isEmpty());
}

TEST_F(HistorySidebarTest, DeletingTheOpenEntryClosesItSoNothingIsSavedIntoIt) {
    const QString open = record("Açık");
    const QString other = record("Diğer");
    vm.setCurrentEntryId(open);
    // Row 0 is the other entry. Deleting it must leave the open one open.
    hover(0);
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, deleteButton(0));
    EXPECT_FALSE(history.hasEntry(other));
    EXPECT_EQ(vm.currentEntryId(), open);

    // After the first delete the open entry moves up to row 0, under a pointer that has not moved.
    // Going away and back makes the hover a real move.
    QTest::mouseMove(sidebar.list()->viewport(), QPoint(100, 550));
    hover(0);
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, deleteButton(0));
    EXPECT_EQ(vm.currentEntryId(), std::nullopt);
    // With no open entry there is nowhere to save, so the status stays idle and the deleted folder
    // is not created again.
    vm.setTargetText("edited after the delete");
    vm.scheduleAutoSave();
    EXPECT_EQ(vm.saveStatus(), SaveStatus::idle());
    EXPECT_FALSE(QDir(HistoryStore::historyDirectory() + "/" + open).exists());

    // Clearing the whole history must close the open entry too, as deleting its row does.
    vm.setCurrentEntryId(record("Yeni"));
    QTest::mouseClick(sidebar.clearAllButton(), Qt::LeftButton);
    confirmationButton(QMessageBox::DestructiveRole)->click();
    EXPECT_EQ(vm.currentEntryId(), std::nullopt);
}

TEST_F(HistorySidebarTest, ComingOnScreenReadsTheHistoryAgain) {
    // A second store over the same folder, with a clock ten minutes ahead. The sidebar's own store
    // hears nothing of what it writes, as the row count of 0 shows.
    HistoryStore elsewhere([this] { return now.addSecs(600); });
    const QString written = elsewhere.createEntry("s", "t", "English", "en", "German", "de", "m", std::nullopt, {});
    EXPECT_EQ(sidebar.model()->rowCount(), 0);
    // Hiding and showing again is what makes the sidebar read the folder. The new row may come a
    // little later, so it is waited for.
    sidebar.hide();
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar.model()->rowCount() == 1; }));
    EXPECT_EQ(rowIds(), QStringList{written});
    EXPECT_EQ(sidebar.model()->index(0).data(HistoryListModel::PairRole).toString(), "en \u2192 de");
}

} // namespace
