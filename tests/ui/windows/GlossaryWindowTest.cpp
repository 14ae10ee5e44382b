/*
 * Tests the glossary window against a real store, comparing three places: the fields on screen,
 * the entries in the store and the JSON file on disk. An edit reaches the store at once and the
 * file after the store's pause, so most checks on disk poll while the event loop runs. The view
 * model's two languages choose the pair shown, "tr-en" from the fixture on. The last two tests use
 * a pause of an hour to see what closing the window does by itself.
 */
#include "GlossaryWindow.h"

#include "DataPaths.h"
#include "ElidedLabel.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "QStringPrinter.h"
#include "TranslatorViewModel.h"
#include "model/ModelEngine.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TranslatorViewModel::Options noServers() {
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl("http://127.0.0.1:9");
    options.preferredLanguages = {"en-US"};
    return options;
}

// Gives an empty array when the file is missing, cannot be opened or does not hold a JSON array. A
// caller may therefore poll it before the file exists: at(0) of an empty array is an undefined
// value, which equals no text.
QJsonArray glossaryFile(const QString& pair) {
    QFile file(GlossaryStore::glossariesDirectory() + "/" + pair + ".json");
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray{};
}

class GlossaryWindowTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the window already exists when the languages
    // are set and has to follow them. The pause is short enough for tests to wait out a real save.
    explicit GlossaryWindowTest(std::chrono::milliseconds saveDelay = 20ms) : glossary{saveDelay} {
        QSettings().clear();
        // Glossary files left by an earlier test would otherwise be loaded as this test's entries.
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
        vm.setSourceLang("tr");
        vm.setTargetLang("en");
        window.show();
    }

    // Reads the fields and not the store, so a row that was not refreshed shows up as a
    // difference. An entry a, 1 reads "a → 1", and an empty one is the arrow between its two
    // spaces.
    QStringList rows() const {
        QStringList texts;
        for (qsizetype i = 0; i < window.rowCount(); ++i)
            texts.append(window.sourceField(i)->text() + " \u2192 " + window.targetField(i)->text());
        return texts;
    }
    bool waitForSaved() {
        // Runs the event loop while it waits, which the store's delayed save needs, and returns as
        // soon as the status is Saved or false after five seconds.
        return QTest::qWaitFor([&] { return glossary.saveStatus().is(SaveStatus::Kind::Saved); }, 5000);
    }

    // The window comes last because it uses the view model, which uses the three objects above;
    // they are destroyed in the reverse order.
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, noServers()};
    GlossaryWindow window{&vm};
};

TEST_F(GlossaryWindowTest, AddedEntriesAreSavedEvenEmpty) {
    EXPECT_EQ(window.pairLabel()->text(), "tr \u2192 en");
    EXPECT_EQ(window.countLabel()->text(), "\u00B7 0 entries");
    EXPECT_EQ(window.rowCount(), 0);
    EXPECT_TRUE(window.saveStatusLabel()->isHidden());

    window.addButton()->click();
    EXPECT_EQ(rows(), QStringList{" \u2192 "});
    EXPECT_EQ(window.countLabel()->text(), "\u00B7 1 entry");
    ASSERT_TRUE(waitForSaved());
    // An entry with both sides empty is written like any other, not dropped on the way to disk.
    EXPECT_EQ(glossaryFile("tr-en"), (QJsonArray{QJsonObject{{"source", ""}, {"target", ""}}}));
    EXPECT_EQ(window.saveStatusLabel()->fullText(), "Saved");
    // Whole once laid out: the short word is never cut.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.saveStatusLabel()->text() == "Saved"; }, 1000));
}

TEST_F(GlossaryWindowTest, TypingUpdatesTheStoreInPlaceAndWritesOnceAfterThePause) {
    window.addButton()->click();
    // The save caused by adding the row must be over before the spy is made, or its signals would
    // be counted with those of the typing.
    ASSERT_TRUE(waitForSaved());
    QLineEdit* source = window.sourceField(0);
    source->setFocus();
    QSignalSpy saves(&glossary, &GlossaryStore::saveStatusChanged);
    QTest::keyClicks(source, "Nerima");
    QTest::keyClicks(window.targetField(0), "Nerima");
    EXPECT_EQ(glossary.entries("tr-en").value(0).source, "Nerima") << "the store follows every keystroke";
    EXPECT_EQ(window.sourceField(0), source) << "the field typed in is never replaced";
    EXPECT_EQ(source->cursorPosition(), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return glossaryFile("tr-en").at(0)["target"] == "Nerima"; }, 5000));
    // Five times the pause, so that a second write would have had time to start. Twelve keystrokes
    // in two fields must give two signals in all, not two for each key.
    QTest::qWait(100);
    EXPECT_EQ(saves.count(), 2) << "one write: saving, then saved";
}

TEST_F(GlossaryWindowTest, RowsAreIdentifiedByPosition) {
    glossary.selectPair("tr-en");
    glossary.setEntries("tr-en", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    QLineEdit* second = window.sourceField(1);
    // Removing position 1 of a, b, c, d moves the later texts up one row: the field that showed b
    // now shows c, and the fourth row is the one dropped.
    window.removeButton(1)->click();
    EXPECT_EQ(rows(), (QStringList{"a \u2192 1", "c \u2192 3", "d \u2192 4"}));
    EXPECT_EQ(window.sourceField(1), second) << "the rows stay, the last one goes";
    EXPECT_EQ(window.countLabel()->text(), "\u00B7 3 entries");
}

TEST_F(GlossaryWindowTest, FollowsTheMainWindowsPair) {
    QDir().mkpath(GlossaryStore::glossariesDirectory());
    QFile file(GlossaryStore::glossariesDirectory() + "/tr-de.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"source":"Tavrek","target":"Trevan"}])");
    file.close();
    // An entry under the old pair, so that rows left over from it would be noticed after the
    // switch.
    glossary.setEntries("tr-en", {{"a", "1"}});

    vm.setTargetLang("de");
    EXPECT_EQ(window.pairLabel()->text(), "tr \u2192 de");
    // The label changes with the language at once, but the rows are waited for, since the file's
    // entries may arrive later.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.rowCount() == 1 && window.sourceField(0)->text() == "Tavrek"; }, 5000));
    EXPECT_EQ(glossary.currentPair(), "tr-de");
}

TEST_F(GlossaryWindowTest, ALongListScrolls) {
    Glossary entries;
    for (int i = 0; i < 60; ++i)
        entries.append({QString("term %1").arg(i), QString("Term %1").arg(i)});
    glossary.setEntries("tr-en", entries);
    QScrollBar* bar = window.scrollArea()->verticalScrollBar();
    // The scroll range stays at zero until the sixty rows have been laid out, which takes a turn
    // of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0; }));
    window.scrollArea()->ensureWidgetVisible(window.addButton());
    EXPECT_GT(bar->value(), 0) << "the last rows and the add button can be scrolled to";
}

TEST_F(GlossaryWindowTest, AFileThatCouldNotBeReadIsNamedWithWhereItWasKept) {
    const QString damaged = GlossaryStore::glossariesDirectory() + "/tr-de.json";
    ASSERT_TRUE(QDir().mkpath(GlossaryStore::glossariesDirectory()));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The array breaks off after a comma, so it is not valid JSON although its one entry is
    // complete.
    file.write(R"([{"source": "Pamuk", "target": "Baumwolle"},)");
    file.close();
    EXPECT_TRUE(window.noticeLabel()->isHidden());

    vm.setTargetLang("de");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.noticeLabel()->isVisible(); }, 5000));
    // The kept file has the old name followed by ".unreadable-" and today's date as
    // year-month-day.
    const QString kept = "tr-de.json.unreadable-" + QDate::currentDate().toString(Qt::ISODate);
    EXPECT_TRUE(window.noticeLabel()->text().contains(QDir::toNativeSeparators(damaged)));
    EXPECT_TRUE(window.noticeLabel()->text().contains(kept));
    // The store's error and the notice are the same text, so the notice can be compared with the
    // status directly.
    EXPECT_EQ(glossary.saveStatus(), SaveStatus::error(window.noticeLabel()->text()));
    EXPECT_TRUE(window.saveStatusLabel()->isHidden()) << "said once, under the header";
    EXPECT_TRUE(QFile::exists(GlossaryStore::glossariesDirectory() + "/" + kept));
}

// A pause long enough that only closing the window writes.
class GlossaryWindowClose : public GlossaryWindowTest {
protected:
    // An hour outlasts the test, so the pause cannot end by itself.
    GlossaryWindowClose() : GlossaryWindowTest(std::chrono::hours(1)) {}
};

TEST_F(GlossaryWindowClose, WritesThePendingSaveAtOnce) {
    window.addButton()->click();
    QTest::keyClicks(window.sourceField(0), "Pamuk");
    EXPECT_TRUE(glossaryFile("tr-en").isEmpty());
    window.close();
    // Read without any waiting: the write has to be finished by the time close() returns.
    EXPECT_EQ(glossaryFile("tr-en").at(0)["source"], "Pamuk");
}

TEST_F(GlossaryWindowClose, AFailedLastSaveKeepsTheWindowOpenToShowItWhole) {
    // A folder where the file goes: the write fails.
    ASSERT_TRUE(QDir().mkpath(GlossaryStore::glossariesDirectory() + "/tr-en.json"));
    // At its smallest the window has no room for the whole message, which forces the label to
    // shorten it.
    window.resize(window.minimumSize());
    window.addButton()->click();

    // The first close tries the pending save, and its failure makes the window refuse to close.
    window.close();
    EXPECT_TRUE(window.isVisible());
    QTest::qWait(50); // laid out
    // Too long for the header: the path gives way in its middle, the reason stays at the end.
    ElidedLabel* label = window.saveStatusLabel();
    const QString message = glossary.saveStatus().message();
    ASSERT_TRUE(message.startsWith("Not saved: could not write")) << message.toStdString();
    EXPECT_EQ(label->fullText(), message);
    EXPECT_LE(label->geometry().right(), window.contentsRect().right());
    EXPECT_TRUE(label->text().startsWith("Not saved")) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    // The part after the last closing quote and colon is the reason: in a message ending in
    // “path”: reason, this takes "reason".
    EXPECT_TRUE(label->text().endsWith(message.section("”: ", -1))) << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), message);
    // The second close goes through although the file still cannot be written, so a lasting
    // failure does not trap the user.
    window.close();
    EXPECT_FALSE(window.isVisible()) << "the failure has been seen";
    // Takes away the folder standing in the file's place, so that it does not outlive this test.
    QDir(DataPaths::appSupportDirectory()).removeRecursively();
}

} // namespace
