// The converter tool as the application runs it: real LibreOffice where the document matters,
// a scripted soffice first on PATH where only the tool's own conduct does.
#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// Counts every connection made to a port on 127.0.0.1, whatever is said on it.
class LoopbackListener {
public:
    LoopbackListener() {
        // The close-on-exec flag keeps this socket out of the programs the tests start.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_socket, 16);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        // The zeroed address asked bind for port 0, so the kernel chose a free one and getsockname
        // wrote it back. It is in network byte order, so ntohs must turn it before it goes into a
        // URL.
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd waiting{m_socket, POLLIN, 0};
                // The wait ends after 50 ms at the latest, so the loop gets back to m_stop. A bare
                // accept would block with no connection coming, and the join in the destructor
                // would hang.
                if (::poll(&waiting, 1, 50) > 0) {
                    ::close(::accept(m_socket, nullptr, nullptr));
                    ++m_connections;
                }
            }
        });
    }
    ~LoopbackListener() {
        // The order matters: the thread polls m_socket until it has seen m_stop, so the socket is
        // closed after the join.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connections = 0;
    std::thread m_thread;
};

struct ConverterRun {
    int exitCode = -1;
    QString errors;
};

class ConverterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_folder.filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readFile(const QString& name) const {
        // The marker tells a file that is not there from an empty one. It has no final line feed,
        // which the wait for the pid files relies on.
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // A scripted soffice, found first on PATH by the converter: $out is the folder LibreOffice
    // would write into, $dir the test's folder.
    void scriptOffice(const QByteArray& then) {
        ASSERT_TRUE(QDir().mkpath(path("bin")));
        writeFile("bin/soffice", "#!/bin/sh\ndir='" + QFile::encodeName(path(".")) +
                                     "'\nwhile [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n" +
                                     then);
        QFile::setPermissions(path("bin/soffice"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front of the old PATH, not in its place: the scripts still need sleep, head and
        // tr.
        m_environment.insert("PATH", path("bin") + ":" + m_environment.value("PATH"));
    }

    QProcess* startConverter(const QStringList& arguments, const QStringList& before = {}) {
        // A converter killed from outside cannot remove its temporary folder.
        EXPECT_TRUE(QDir().mkpath(path("tmp")));
        m_environment.insert("TMPDIR", path("tmp"));
        m_process.setProcessEnvironment(m_environment);
        const QStringList converter = QStringList{TOBRIN_CONVERTER} + arguments;
        // With a wrapper in before, the converter and its arguments follow the wrapper's own.
        // After unshare -m sh -c and a script, the shell takes the converter as $0 and the rest as
        // $@, so the script decides when to run it.
        m_process.start(before.isEmpty() ? converter.first() : before.first(),
                        before.mid(1) + (before.isEmpty() ? converter.mid(1) : converter));
        // EXPECT, since an ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(m_process.waitForStarted());
        return &m_process;
    }
    ConverterRun convert(const QStringList& arguments, const QStringList& before = {}) {
        startConverter(arguments, before);
        EXPECT_TRUE(m_process.waitForFinished(300000));
        return {m_process.exitCode(), QString::fromUtf8(m_process.readAllStandardError())};
    }

private:
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    // Declared last and so destroyed first: a converter still running is killed before its folder
    // is removed.
    QProcess m_process;
};

bool works(const QString& program, const QStringList& arguments) {
    QProcess probe;
    probe.start(program, arguments);
    // False too for a program that is not installed. The exit code means something after a normal
    // exit, so a crash is ruled out first.
    return probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Gone, or a zombie that nobody has reaped yet.
bool ended(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = status.readAll();
    // The state letter comes two characters after the parenthesis that closes the command name;
    // the last one is taken because a name may hold parentheses itself. In "42 (sleep) Z 1" it is
    // at 9, so the letter is at 11.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

TEST_F(ConverterTest, NothingADocumentLinksToIsFetched) {
    LoopbackListener listener;
    const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(listener.port());
    writeFile("page.html", "<html><head><link rel=\"stylesheet\" href=\"" + remote +
                               "/style.css\"><style>@import url(\"" + remote +
                               "/more.css\");</style></head>\n<body background=\"" + remote +
                               "/back.png\"><p>In the cool of the evening, we watched the sea.</p>\n"
                               "<img src=\"" + remote + "/tracker-nosize.png\"><img src=\"" + remote +
                               "/tracker.png\" width=\"10\" height=\"10\"><iframe src=\"" + remote +
                               "/frame.html\"></iframe></body></html>\n");
    // A kernel that allows no namespace of any kind, as some machines are set up.
    const QStringList withoutNamespaces{
        "unshare", "-rU", "sh", "-c",
        "echo 0 > /proc/sys/user/max_user_namespaces && echo 0 > /proc/sys/user/max_net_namespaces && "
        "exec \"$0\" \"$@\""};
    const struct {
        const char* name;
        QStringList before;
    } cases[] = {{"in a namespace of its own", {}}, {"with namespaces refused", withoutNamespaces}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The -r option maps the caller to root inside a new user namespace, which lets the shell
        // lower the limits there. Where that is refused, the case is reported and passed over.
        if (!c.before.isEmpty() && !works("unshare", {"-rU", "true"})) {
            std::cout << "Not tried " << c.name << ": this machine makes no user namespace.\n";
            continue;
        }
        // Text left by the first case would otherwise pass for the second's.
        QFile::remove(path("page.txt"));
        const ConverterRun run = convert({"-convert", "txt", "-encoding", "UTF-8", "-output", path("page.txt"),
                                 path("page.html")},
                                c.before);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        // The text shows that the page was really converted; no connections after a failed
        // conversion would prove nothing.
        EXPECT_TRUE(readFile("page.txt").startsWith("In the cool of the evening, we watched the sea."));
        EXPECT_EQ(listener.connections(), 0);
    }
}

TEST_F(ConverterTest, LibreOfficeEndsWithTheToolHoweverItEnds) {
    // The child's pid is written before the script's own, so a complete office file means a
    // complete child file.
    scriptOffice("sleep 1000 &\necho $! > \"$dir/child\"\necho $$ > \"$dir/office\"\nwait\n");
    writeFile("letter.docx", "a Word document");
    // SIGKILL cannot be caught, so the converter has no chance to end LibreOffice itself; SIGTERM
    // can be.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Pids from the first signal would end the wait below at once and point at dead processes.
        QFile::remove(path("child"));
        QFile::remove(path("office"));
        QProcess* converter = startConverter(
            {"-convert", "txt", "-encoding", "UTF-8", "-output", path("letter.txt"), path("letter.docx")});
        for (int waited = 0; waited < 200 && !readFile("office").endsWith('\n'); ++waited)
            QThread::msleep(50);
        const pid_t office = readFile("office").trimmed().toInt();
        const pid_t child = readFile("child").trimmed().toInt();
        // A missing pid file reads as 0, and ended would take the absent /proc/0 for a process
        // that is gone.
        ASSERT_GT(office, 0);
        ASSERT_GT(child, 0);
        ::kill(static_cast<pid_t>(converter->processId()), signal);
        converter->waitForFinished();
        // The guard sees the tool gone only once the tool's exit has run, slow in a sanitizer build.
        for (int waited = 0; waited < 600 && !(ended(office) && ended(child)); ++waited)
            QThread::msleep(50);
        EXPECT_TRUE(ended(office));
        EXPECT_TRUE(ended(child));
        EXPECT_FALSE(QFile::exists(path("letter.txt")));
    }
}

TEST_F(ConverterTest, AFullDiskKeepsTheOldFileAndSaysSo) {
    if (!works("unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", path(".")})) {
        GTEST_SKIP() << "Mounting a small tmpfs is not allowed here.";
    }
    // Text comes by way of a flat document: each pass finds its file.
    scriptOffice("printf '<x/>' > \"$out/document.fodt\"\n"
                 "head -c 200000 /dev/zero | tr '\\0' a > \"$out/document.txt\"\n");
    writeFile("letter.docx", "a Word document");
    ASSERT_TRUE(QDir().mkpath(path("disk")));
    // The small disk lives only as long as its mount namespace: look at it from inside.
    const ConverterRun run = convert(
        {"-convert", "txt", "-encoding", "UTF-8", "-output", path("disk/letter.txt"), path("letter.docx")},
        {"unshare", "-m", "sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs '" + path("disk") +
             "' && printf 'the old text' > '" + path("disk/letter.txt") +
             "' && \"$0\" \"$@\"; code=$?; cat '" + path("disk/letter.txt") + "' >&2; ls -a '" + path("disk") +
             "' | tr '\\n' ' ' >&2; exit $code"});
    EXPECT_EQ(run.exitCode, 1);
    // 200000 bytes do not fit in 64k. After the tool's message comes what the shell printed: the
    // old text, which has no line feed, and then the folder listing with its line feeds turned to
    // spaces. No half-written file is among the names.
    EXPECT_EQ(run.errors, "Could not write “letter.txt”: the disk is full\nthe old text. .. letter.txt ");
}

} // namespace
