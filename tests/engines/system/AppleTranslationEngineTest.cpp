/*
 * Checks how the engine turns a listing of installed language pairs into one availability flag,
 * and when it signals a change. The tests use either the machine's own Apertium or a shell script
 * that prints a listing, fails, or holds back its answer. awaitTask runs the engine's coroutines
 * to their end, while QSignalSpy counts the announcements. The last test covers the configuration
 * and the trigger counter, which change without awaiting anything.
 */
#include "system/AppleTranslationEngine.h"

#include "AwaitTask.h"
#include "ScriptedProgram.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collects what the engine logs while it lives.
class LogCapture {
public:
    LogCapture() {
        s_lines.clear();
        // A message handler is a plain function pointer, so the lambda cannot capture and the
        // lines have to be static. Captures must not overlap: a second one would clear the lines
        // of the first.
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (QLatin1StringView(context.category) == "to.morvik.tobrin.AppleTranslation")
                    s_lines.append({type, message});
            });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QList<std::pair<QtMsgType, QString>> lines() { return s_lines; }

private:
    static inline QList<std::pair<QtMsgType, QString>> s_lines;
    QtMessageHandler m_previous;
};

TEST(AppleTranslationEngine, PairAvailabilityFromTheInstalledApertium) {
    LogCapture log;
    AppleTranslationEngine engine;
    QSignalSpy changed(&engine, &AppleTranslationEngine::currentPairAvailableChanged);

    // The flag starts false, so the first check signals once and the repeat adds nothing; the
    // unsupported pair below turns it back and brings the count to 2.
    awaitTask(engine.checkPairAvailability("en", "es"));
    EXPECT_TRUE(engine.currentPairAvailable());
    awaitTask(engine.checkPairAvailability("en", "es"));
    EXPECT_EQ(changed.count(), 1) << "an unchanged value was announced";

    awaitTask(engine.checkPairAvailability("tr", "en-GB"));
    EXPECT_FALSE(engine.currentPairAvailable());
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0].first, QtInfoMsg);
    EXPECT_EQ(log.lines()[0].second, "Pair unsupported: tr → en-GB");
}

TEST(AppleTranslationEngine, PairWhosePackageIsMissingIsAvailable) {
    ScriptedProgram englishSpanishOnly("printf ' eng-spa\\n spa-eng\\n'\n");
    AppleTranslationEngine engine{SystemTranslationService(englishSpanishOnly.path())};
    // The listing has no Spanish to Portuguese pair, yet the flag must turn true: being available
    // does not depend on being installed.
    awaitTask(engine.checkPairAvailability("es", "pt"));
    EXPECT_TRUE(engine.currentPairAvailable());
}

TEST(AppleTranslationEngine, FailedCheckMeansUnavailableWithoutThrowing) {
    LogCapture log;
    ScriptedProgram brokenListing("echo 'modes folder unreadable' >&2; exit 3\n");
    AppleTranslationEngine engine{SystemTranslationService(brokenListing.path())};
    awaitTask(engine.checkPairAvailability("en", "es"));
    EXPECT_FALSE(engine.currentPairAvailable());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0].first, QtWarningMsg);
    EXPECT_TRUE(log.lines()[0].second.contains("modes folder unreadable"));
}

TEST(AppleTranslationEngine, AnOlderCheckThatEndsLastDoesNotOverwriteANewerOne) {
    // The first listing waits until the test releases it (or drops the script); later ones answer
    // at once.
    ScriptedProgram heldFirstListing(
        "if mkdir \"$(dirname \"$0\")/first\" 2>/dev/null; then\n"
        "  while [ ! -e \"$(dirname \"$0\")/release\" ] && [ -e \"$0\" ]; do sleep 0.01; done\n"
        "fi\n"
        "printf ' eng-spa\\n spa-eng\\n'\n");
    AppleTranslationEngine engine{SystemTranslationService(heldFirstListing.path())};
    QSignalSpy changed(&engine, &AppleTranslationEngine::currentPairAvailableChanged);

    QCoro::Task<> older = engine.checkPairAvailability("en", "es");
    // mkdir succeeds for one run alone, so this waits until the older check owns the held listing.
    // Without it the newer check could take that place and wait for a release that comes only
    // after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(heldFirstListing.filePath("first")); }));
    awaitTask(engine.checkPairAvailability("tr", "en"));
    QFile(heldFirstListing.filePath("release")).open(QIODevice::WriteOnly);
    awaitTask(std::move(older));

    // The older check's listing does contain en to es, so applying its late answer would have set
    // the flag and signalled once.
    EXPECT_FALSE(engine.currentPairAvailable());
    EXPECT_EQ(changed.count(), 0);
}

TEST(AppleTranslationEngine, EveryPrepareStartsARunAndAnnouncesOnlyChanges) {
    AppleTranslationEngine engine;
    QSignalSpy triggers(&engine, &AppleTranslationEngine::triggerCountChanged);
    QSignalSpy configurations(&engine, &AppleTranslationEngine::configurationChanged);

    // Two equal calls raise the counter to 2 but signal one configuration; the new target below
    // makes that 3 and 2. Clearing counts as a change once and leaves the counter at 3.
    engine.prepareTranslation("en", "es");
    engine.prepareTranslation("en", "es");
    EXPECT_EQ(engine.triggerCount(), 2);
    EXPECT_EQ(triggers.count(), 2);
    EXPECT_EQ(configurations.count(), 1);
    EXPECT_EQ(engine.configuration(), (SystemTranslationConfiguration{"en", "es"}));

    engine.prepareTranslation("en", "fr");
    EXPECT_EQ(configurations.count(), 2);

    engine.setConfiguration(std::nullopt);
    engine.setConfiguration(std::nullopt);
    EXPECT_EQ(engine.configuration(), std::nullopt);
    EXPECT_EQ(configurations.count(), 3);
    EXPECT_EQ(engine.triggerCount(), 3);
}

} // namespace
