#include "HistoryStore.h"
#include "QStringPrinter.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// Log-out and kill send SIGTERM, a terminal SIGINT or SIGHUP: each ends Tobrin as closing it does,
// with the edit that was still waiting for its autosave written.
TEST(TerminationSignals, EndTheApplicationWithThePendingEditWritten) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        HistoryStore history;
        const QString id = history.createEntry("An old poem", "Un viejo poema", "English", "en", "Spanish", "es",
                                               "model", std::nullopt, {});
        const QString edited = QStringLiteral("Un viejo poema \u2014 corregido %1").arg(signal);
        QProcess harness;
        harness.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        harness.start(QStringLiteral(TOBRIN_QUIT_HARNESS), {id, edited});
        ASSERT_TRUE(harness.waitForReadyRead(20000)) << signal;
        ASSERT_EQ(harness.readLine(), "ready\n") << signal;

        ASSERT_EQ(::kill(pid_t(harness.processId()), signal), 0);
        ASSERT_TRUE(harness.waitForFinished(20000)) << signal;
        EXPECT_EQ(harness.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(harness.exitCode(), 0) << signal;
        EXPECT_EQ(history.loadEntry(id).target, edited) << signal;
    }
}

} // namespace
