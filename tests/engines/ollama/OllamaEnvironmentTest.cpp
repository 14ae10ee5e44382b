/*
 * Runs the set-up of Ollama's environment with PATH and XDG_CONFIG_HOME pointing into a temporary
 * directory, so the user's own configuration and session stay untouched. The fake systemctl
 * appends its arguments to a log, and the tests compare that log and the configuration file with
 * the expected text. The two effects are checked apart: failing to write the file must not stop
 * the session from being set, and a missing or hung systemctl must not fail the launch.
 */
#include "ollama/OllamaEnvironment.h"

#include "AwaitTask.h"
#include "DescribedError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A missing file reads as empty, so a systemctl that never ran looks the same as an empty log, and
// systemctlCalls() can be compared without first checking that the log exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failure leaves this helper but not the calling
// test. Opening truncates an existing file and keeps its permissions, so a replaced script stays
// executable.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A scripted systemctl first on PATH that logs its arguments, and the configuration folder in a
// temporary directory.
class OllamaEnvironment : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("bin");
        const QString script = m_dir.filePath("bin/systemctl");
        writeFile(script, "#!/bin/sh\necho \"$@\" >> '" + m_dir.filePath("systemctl.log").toUtf8() + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_oldPath = qgetenv("PATH");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("PATH", m_dir.filePath("bin").toUtf8() + ':' + m_oldPath);
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    }

    void TearDown() override {
        qputenv("PATH", m_oldPath);
        // Null means the variable was unset, which differs from set but empty; putting it back as
        // empty would leave behind a variable that was not there before.
        if (m_oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    QByteArray systemctlCalls() const { return readFile(m_dir.filePath("systemctl.log")); }

    static constexpr const char* kExpectedCalls = "--user set-environment OLLAMA_FLASH_ATTENTION=1\n"
                                                  "--user set-environment OLLAMA_KV_CACHE_TYPE=q8_0\n";

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    QByteArray m_oldConfig;
};

TEST_F(OllamaEnvironment, WritesTheFileOnceAndSetsTheSessionInOrder) {
    const QString path = ollamaEnvironmentFilePath();
    EXPECT_EQ(path, m_dir.filePath("config/environment.d/com.brimlake.ollama-env.conf"));

    awaitTask(setUpOllamaEnvironment());
    EXPECT_EQ(readFile(path), "OLLAMA_FLASH_ATTENTION=1\nOLLAMA_KV_CACHE_TYPE=q8_0\n");
    EXPECT_EQ(systemctlCalls(), kExpectedCalls);

    // An existing file, whatever it holds, is never rewritten; the session is set again.
    writeFile(path, "OLLAMA_KV_CACHE_TYPE=f16\n");
    awaitTask(setUpOllamaEnvironment());
    EXPECT_EQ(readFile(path), "OLLAMA_KV_CACHE_TYPE=f16\n");
    EXPECT_EQ(systemctlCalls(), QByteArray(kExpectedCalls) + kExpectedCalls);
}

TEST_F(OllamaEnvironment, UnwritableFolderStillSetsTheSession) {
    // A file where the configuration folder should be: nothing can be made under it.
    writeFile(m_dir.filePath("config"), "not a folder");
    try {
        installOllamaEnvironmentFile();
        ADD_FAILURE() << "the file was written";
    } catch (const DescribedError& error) {
        EXPECT_TRUE(error.description().contains(m_dir.filePath("config"))) << error.what();
    }
    awaitTask(setUpOllamaEnvironment());
    EXPECT_EQ(systemctlCalls(), kExpectedCalls);
}

// A hung user service manager: the window goes on being served meanwhile, and each call is
// given up after its wait.
TEST_F(OllamaEnvironment, AHungSystemctlNeitherBlocksNorHoldsTheLaunch) {
    writeFile(m_dir.filePath("bin/systemctl"), "#!/bin/sh\nexec sleep 60\n");
    QStringList order;
    // Queued before the set-up starts, but run only once the event loop turns: if the wait
    // blocked, "set up" would be appended first.
    QTimer::singleShot(0, [&order] { order.append("event loop"); });
    awaitTask([](QStringList* seen) -> QCoro::Task<> {
        co_await setUpOllamaEnvironment(std::chrono::milliseconds(100));
        seen->append("set up");
    }(&order));
    EXPECT_EQ(order, (QStringList{"event loop", "set up"}));
}

TEST_F(OllamaEnvironment, MissingSystemctlIsIgnored) {
    // The old PATH is left out here, otherwise the machine's real systemctl could be found and
    // called.
    qputenv("PATH", m_dir.filePath("nowhere").toUtf8());
    awaitTask(setUpOllamaEnvironment());
    EXPECT_TRUE(QFile::exists(ollamaEnvironmentFilePath()));
    EXPECT_TRUE(systemctlCalls().isEmpty());
}

} // namespace
