/*
 * Checks the stored editor font size, the shortcut hints shown while Ctrl is held, and the update
 * check from feed parsing to the message a user reads. The font size tests go through QSettings,
 * which outlives each object, so they write the stored size before creating one. The feed test and
 * the controller test share one appcast: the first parses it directly, the second gets it over
 * HTTP from a local server.
 */
#include "EditorFontSize.h"
#include "HttpTestServer.h"
#include "QStringPrinter.h"
#include "ShortcutHints.h"
#include "Shortcuts.h"
#include "UpdateFeed.h"
#include "UpdaterController.h"

#include "AwaitTask.h"
#include "DescribedError.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(EditorFontSize, StepsStopAtTheBoundsAndResetTo14) {
    // Sizes run from 9 to 32, but a stored 40 is not pulled into range before the step: increasing
    // it gives 32, while decreasing it gives 39, still above the upper bound.
    const struct {
        double stored;
        void (EditorFontSize::*command)();
        double expected;
    } cases[] = {
        {14, &EditorFontSize::increase, 15}, {32, &EditorFontSize::increase, 32},
        {9, &EditorFontSize::decrease, 9},   {40, &EditorFontSize::increase, 32},
        {40, &EditorFontSize::decrease, 39}, {20, &EditorFontSize::reset, 14},
    };
    for (const auto& c : cases) {
        QSettings().setValue("editorFontSize", c.stored);
        EditorFontSize size;
        (size.*c.command)();
        EXPECT_EQ(size.value(), c.expected) << c.stored;
        EXPECT_EQ(QSettings().value("editorFontSize").toDouble(), c.expected) << c.stored;
    }
    // With nothing stored, a new object falls back to 14, the same size that reset gives.
    QSettings().remove("editorFontSize");
    EXPECT_EQ(EditorFontSize().value(), 14);
}

TEST(EditorFontSize, AnnouncesOnlyChanges) {
    QSettings().setValue("editorFontSize", 32);
    EditorFontSize size;
    QSignalSpy changed(&size, &EditorFontSize::changed);
    // At 32 this step changes nothing and must stay silent; the next goes to 31 and sends the one
    // signal, carrying the new size.
    size.increase();
    size.decrease();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 31);
}

TEST(ShortcutHints, FollowTheCtrlKey) {
    ShortcutHints hints;
    QWidget widget;
    EXPECT_EQ(hints.title("Translate", Shortcuts::translate()), "Translate");
    // The hints are never given this widget, so they have to notice the key wherever in the
    // application it is pressed.
    QTest::keyPress(&widget, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(hints.isShown());
    EXPECT_EQ(hints.title("Translate", Shortcuts::translate()), "Translate Ctrl+T");
    EXPECT_EQ(hints.title("Cancel", Shortcuts::cancelTranslation()), "Cancel Ctrl+.");
    QTest::keyRelease(&widget, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(hints.isShown());
}

// The two items give their version differently, one as an enclosure attribute and one as an
// element. Compared as text, 0.9.1 would rank above 0.10.0; compared number by number, 10 beats 9.
const QByteArray kAppcast = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Tobrin</title>
<item><title>0.10.0</title><link>https://example.org/tobrin-0.10.0</link>
  <enclosure url="https://example.org/tobrin-0.10.0.tar.gz" sparkle:shortVersionString="0.10.0"/></item>
<item><title>0.9.1</title><sparkle:version>0.9.1</sparkle:version>
  <enclosure url="https://example.org/tobrin-0.9.1.tar.gz"/></item>
</channel></rss>)";

TEST(UpdateFeed, NewestReleaseByVersionNotByOrder) {
    const auto newest = newestRelease(kAppcast);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, QVersionNumber(0, 10, 0));
    EXPECT_EQ(newest->url, QUrl("https://example.org/tobrin-0.10.0"));
    // A feed without items is a valid answer with no release, while XML that breaks off is an
    // error and throws.
    EXPECT_FALSE(newestRelease("<rss><channel></channel></rss>"));
    EXPECT_THROW(newestRelease("<rss><channel><item>"), DescribedError);
}

TEST(UpdaterController, SaysWhatTheFeedSays) {
    HttpTestServer server;
    server.server().Get("/appcast.xml", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kAppcast.toStdString(), "application/rss+xml");
    });
    server.start();

    // An empty feed address is answered with a message of its own.
    EXPECT_EQ(awaitTask(UpdaterController({}, QVersionNumber(0, 1, 0)).check()),
              "This build of Tobrin has no update feed, so it cannot check for updates.");
    UpdaterController older(server.url("/appcast.xml"), QVersionNumber(0, 1, 0));
    EXPECT_EQ(awaitTask(older.check()),
              "Tobrin 0.10.0 is available (you have 0.1.0). Get it from https://example.org/tobrin-0.10.0");
    UpdaterController newest(server.url("/appcast.xml"), QVersionNumber(0, 10, 0));
    EXPECT_EQ(awaitTask(newest.check()), "Tobrin 0.10.0 is the newest version.");
    // The server has no handler for this path, so it answers 404, which check() returns as text
    // instead of throwing.
    UpdaterController missing(server.url("/none.xml"), QVersionNumber(0, 1, 0));
    EXPECT_EQ(awaitTask(missing.check()), "Could not check for updates: the server answered 404.");
}

} // namespace
