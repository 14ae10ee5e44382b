#include "SingleInstance.h"

#include "QStringPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A later launch waits for the running one's answer, so it starts on another thread while this
// one's event loop lets the running one read.
bool startElsewhere(SingleInstance& instance, const QUrl& file) {
    std::future<bool> started = std::async(std::launch::async, [&] { return instance.start(file); });
    while (started.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return started.get();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder = root.filePath("data/Brimlake");
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsFileToTheRunningOne) {
    SingleInstance running(folder);
    ASSERT_TRUE(running.start({}));
    QSignalSpy requests(&running, &SingleInstance::activationRequested);
    // As a file manager passes them: other scripts, characters that mean something in a URL or a line.
    for (const QString name : {"Ode \u00e0 la mer.docx", "#1 ?%20&.txt", "two\nlines.txt", ""}) {
        const QUrl file = name.isEmpty() ? QUrl() : QUrl::fromLocalFile(root.filePath(name));
        SingleInstance later(folder);
        EXPECT_FALSE(startElsewhere(later, file)) << name.toStdString();
        ASSERT_EQ(requests.count(), 1) << name.toStdString();
        EXPECT_EQ(requests.takeFirst().at(0).toUrl(), file) << name.toStdString();
    }
    // Another data folder (another XDG_DATA_HOME) is another Tobrin.
    SingleInstance elsewhere(root.filePath("other/Brimlake"));
    EXPECT_TRUE(elsewhere.start({}));
}

TEST_F(SingleInstanceTest, OnceTheRunningOneHasEndedTheNextRunsItself) {
    {
        SingleInstance first(folder);
        ASSERT_TRUE(first.start({}));
    }
    SingleInstance next(folder);
    EXPECT_TRUE(next.start({}));
}

TEST_F(SingleInstanceTest, TakesOverTheLockAndSocketOfAProcessThatCrashed) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString lockPath = QDir(folder).filePath("Tobrin.lock");
    QByteArray contents;
    {
        QLockFile lock(lockPath);
        ASSERT_TRUE(lock.tryLock());
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    // The same lock, as a process left it that has ended since.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    contents.replace(0, contents.indexOf('\n'), QByteArray::number(pid));
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(contents);
    lock.close();
    // And its socket, bound and never removed.
    const QByteArray socketPath = QFile::encodeName(SingleInstance::serverName(folder));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    SingleInstance next(folder);
    ASSERT_TRUE(next.start({}));
    SingleInstance later(folder);
    EXPECT_FALSE(startElsewhere(later, {}));
}

// The running one's data folder moved away or deleted under it: a later launch finds no lock and
// makes a new folder, yet must hand over to the process that still answers and still writes there.
TEST_F(SingleInstanceTest, ALaunchHandsOverToARunningOneWhoseFolderWentAway) {
    const struct {
        const char* name;
        std::function<bool(const QString&)> takeAway;
    } cases[] = {
        {"moved", [this](const QString& path) { return QDir().rename(path, root.filePath("moved")); }},
        {"deleted", [](const QString& path) { return QDir(path).removeRecursively(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess running;
        running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        running.start(QStringLiteral(TOBRIN_INSTANCE_HARNESS), {folder});
        ASSERT_TRUE(running.waitForReadyRead(20000));
        ASSERT_EQ(running.readLine(), "ready\n");
        ASSERT_TRUE(c.takeAway(folder));

        const QUrl file = QUrl::fromLocalFile(root.filePath("poem.txt"));
        for (int launch = 0; launch < 2; ++launch) {
            SingleInstance later(folder);
            EXPECT_FALSE(later.start(file)) << launch;
            ASSERT_TRUE(running.canReadLine() || running.waitForReadyRead(20000)) << launch;
            EXPECT_EQ(running.readLine(), "open " + file.toEncoded() + "\n") << launch;
        }
        running.terminate();
        ASSERT_TRUE(running.waitForFinished(20000));
        // Gone for good: the next launch runs itself.
        SingleInstance next(folder);
        EXPECT_TRUE(next.start({}));
    }
}

// The socket is another process's input: anything but one request naming an absolute local path is
// refused without an answer, and the running one still answers the next launch.
TEST_F(SingleInstanceTest, RefusesWhatIsNotARequest) {
    SingleInstance running(folder);
    ASSERT_TRUE(running.start({}));
    QSignalSpy requests(&running, &SingleInstance::activationRequested);
    const QByteArray cases[] = {
        "quit\n",
        "open relative.txt\n",
        "open http://127.0.0.1/a.txt\n",
        "open file://server/a.txt\n",
        "open file:///tmp/a.txt?x=1\n",
        "open file:///tmp/a%00b.txt\n",
        "open file:///tmp/a%zz.txt\n",
        "open file:///tmp/a b.txt\n",
        QByteArray("open\0\n", 6),
        "open " + QByteArray(SingleInstance::kMaxRequestBytes, 'a'),
        "open file:///" + QByteArray(SingleInstance::kMaxRequestBytes, 'a') + ".txt\n",
    };
    for (const QByteArray& request : cases) {
        QLocalSocket client;
        client.connectToServer(SingleInstance::serverName(folder));
        ASSERT_TRUE(client.waitForConnected(1000));
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        client.write(request);
        EXPECT_TRUE(closed.wait(5000)) << request.left(60).toStdString();
        EXPECT_TRUE(client.readAll().isEmpty()) << request.left(60).toStdString();
    }
    EXPECT_EQ(requests.count(), 0);
    SingleInstance later(folder);
    EXPECT_FALSE(startElsewhere(later, {}));
    EXPECT_EQ(requests.count(), 1);
}

} // namespace
