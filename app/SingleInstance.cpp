#include "SingleInstance.h"

#include "DescribedError.h"
#include "Logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <unistd.h>

namespace {

const QByteArray kOpen = QByteArrayLiteral("open");
const QByteArray kAccepted = QByteArrayLiteral("ok\n");

// One line of ASCII: "open", or "open " and the file's URL, percent-encoded.
QByteArray encodeRequest(const QUrl& file) {
    return file.isEmpty() ? kOpen + '\n' : kOpen + ' ' + file.toEncoded() + '\n';
}

// The file a request line names (empty: none), or nothing when the line is not a request. It comes
// from another process: only an absolute local path passes.
std::optional<QUrl> decodeRequest(QByteArray line) {
    if (!line.endsWith('\n'))
        return std::nullopt;
    line.chop(1);
    if (line == kOpen)
        return QUrl();
    if (!line.startsWith(kOpen + ' '))
        return std::nullopt;
    const QByteArray encoded = line.mid(kOpen.size() + 1);
    if (!std::all_of(encoded.begin(), encoded.end(), [](char c) { return c > ' ' && c < '\x7f'; }))
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;
    return url;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(dataFolder)
    , m_lock(QDir(dataFolder).filePath(QStringLiteral("Tobrin.lock"))) {
    // The application runs for days: only a lock whose process is gone is stale, never an old one.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock: the next holder's socket must not be removed by this one.
    delete m_server;
}

QString SingleInstance::serverName(const QString& dataFolder) {
    const QFileInfo folder(dataFolder);
    const QString path = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    const QString name = QStringLiteral("tobrin-%1-%2").arg(
        QString::number(::getuid()),
        QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
    // The runtime folder is the user's alone; without one Qt keeps the socket in the temporary folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

bool SingleInstance::start(const QUrl& file) {
    if (!QDir().mkpath(m_dataFolder))
        throw DescribedError(tr("Could not create the data folder %1.").arg(QDir::toNativeSeparators(m_dataFolder)));
    m_serverName = serverName(m_dataFolder);
    // The running one may be starting (locked, not yet listening) or ending (no longer listening).
    const QDeadlineTimer deadline(kHandOverTimeout);
    forever {
        const bool locked = m_lock.tryLock(0);
        if (!locked && m_lock.error() != QLockFile::LockFailedError) {
            throw DescribedError(tr("Could not lock the data folder %1: check that you may write in it.")
                                     .arg(QDir::toNativeSeparators(m_dataFolder)));
        }
        // Asked even with the lock taken: a running one whose data folder was moved or deleted holds
        // no lock here, yet listens and writes here.
        switch (handOver(file, std::chrono::milliseconds(deadline.remainingTime()))) {
        case HandOver::Accepted:
            if (locked)
                m_lock.unlock();
            return false;
        case HandOver::NobodyListens:
            if (locked) {
                listen();
                return true;
            }
            break;
        case HandOver::NoAnswer:
            if (locked)
                m_lock.unlock();
            break;
        }
        if (deadline.hasExpired()) {
            throw DescribedError(tr("Tobrin is already running, but it does not answer. Close it, or end it if it "
                                    "does not close, then start Tobrin again."));
        }
        QThread::msleep(100);
    }
}

SingleInstance::HandOver SingleInstance::handOver(const QUrl& file, std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(1000)) {
        // Only a socket that refuses, or none, is free: one that is slow to connect has an owner.
        const QLocalSocket::LocalSocketError error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
            ? HandOver::NobodyListens
            : HandOver::NoAnswer;
    }
    socket.write(encodeRequest(file));
    if (!socket.waitForBytesWritten(1000))
        return HandOver::NoAnswer;
    // The answer comes when the running one's event loop turns, which may take a while at its start.
    const QDeadlineTimer deadline(timeout);
    while (socket.bytesAvailable() < kAccepted.size() && socket.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    return socket.read(kAccepted.size()) == kAccepted ? HandOver::Accepted : HandOver::NoAnswer;
}

void SingleInstance::listen() {
    // This process holds the lock and nobody answers on the socket: a process that ended without
    // closing it left it there.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcApp) << "Later launches cannot reach this one:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            receive(socket);
    });
}

void SingleInstance::receive(QLocalSocket* socket) {
    socket->setReadBufferSize(kMaxRequestBytes);
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    QTimer::singleShot(kRequestTimeout, socket, drop);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= kMaxRequestBytes) {
                qCWarning(lcApp) << "Refused a request of another launch longer than" << kMaxRequestBytes << "bytes";
                drop();
            }
            return;
        }
        const std::optional<QUrl> file = decodeRequest(socket->readLine(kMaxRequestBytes + 1));
        if (!file) {
            qCWarning(lcApp) << "Refused a malformed request of another launch";
            drop();
            return;
        }
        // Out at once: what the request sets off may keep the event loop from flushing it for long.
        socket->write(kAccepted);
        socket->flush();
        socket->disconnectFromServer();
        emit activationRequested(*file);
    });
}
