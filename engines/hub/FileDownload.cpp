#include "hub/FileDownload.h"

#include "DescribedError.h"
#include "hub/DownloadError.h"
#include "hub/HubReply.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryFile>

#include <qcoro/qcoronetworkreply.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// What we take of a body at a time: with the reply's own read buffer limit, the memory of a
// transfer stays this small whatever the file's size.
constexpr qint64 kReadChunkSize = 256 << 10;

[[noreturn]] void throwFileError(const QString& what, const QString& path, const QString& reason) {
    throw DescribedError(QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason));
}

// A write that failed, read while errno is still its own.
struct WriteFailure {
    int error = 0;
    QString description;
};

WriteFailure writeFailureOf(const QFileDevice& file) {
    return {errno, file.errorString()};
}

[[noreturn]] void throwWriteFailure(const QString& path, const WriteFailure& failure) {
    if (failure.error == ENOSPC || failure.error == EDQUOT)
        throw FileDownload::DiskFull(
            QStringLiteral("Could not store %1: the disk is full.").arg(QDir::toNativeSeparators(path)));
    throwFileError(QStringLiteral("Could not write"), path, failure.description);
}

// The finished body replaces whatever is at the destination in one rename; a folder cannot be
// renamed over, so it goes first.
void putInPlace(QTemporaryFile& part, const QString& destination) {
    const QFileInfo existing(destination);
    if (existing.isDir() && !existing.isSymLink() && !QDir(destination).removeRecursively())
        throwFileError(QStringLiteral("Could not replace the folder"), destination,
                       QStringLiteral("it could not be removed"));
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(part.fileName()).toStdString(),
                            QFile::encodeName(destination).toStdString(), error);
    if (error)
        throwFileError(QStringLiteral("Could not store"), destination,
                       QString::fromStdString(error.message()));
    part.setAutoRemove(false);
}

} // namespace

bool FileDownload::Throttle::pass(std::chrono::steady_clock::time_point now) {
    if (m_last && now - *m_last < m_interval)
        return false;
    m_last = now;
    return true;
}

QCoro::Task<> FileDownload::run(std::shared_ptr<QNetworkAccessManager> network, QUrl source,
                                QString destination, std::optional<qint64> sizeLimit,
                                ProgressHandler onProgress, std::stop_token stop, Timing timing) {
    const QFileInfo target(destination);
    QTemporaryFile part(target.dir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!part.open())
        throwFileError(QStringLiteral("Could not write"), destination, part.errorString());
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);

    HubReply hub(*network, source, timing.idleTimeout, stop);
    QNetworkReply* reply = hub.reply();

    Throttle throttle(timing.progressInterval);
    std::optional<WriteFailure> writeFailure;
    bool overran = false;
    qint64 written = 0;
    const auto receive = [&] {
        // The body of an error answer is never written anywhere; left unread, it would stall the
        // transfer once it filled Qt's read buffer.
        if (hub.hasErrorStatus()) {
            hub.abortSoon();
            return;
        }
        if (writeFailure || overran)
            return;
        hub.readArrived(kReadChunkSize, [&](const QByteArray& data) {
            if (sizeLimit && data.size() > *sizeLimit - written) {
                overran = true;
                hub.abortSoon();
                return false;
            }
            if (part.write(data) != data.size()) {
                writeFailure = writeFailureOf(part);
                hub.abortSoon();
                return false;
            }
            written += data.size();
            return true;
        });
        if (overran || writeFailure)
            return;
        if (written > 0 && onProgress && throttle.pass(std::chrono::steady_clock::now())) {
            const QVariant expected = reply->header(QNetworkRequest::ContentLengthHeader);
            onProgress(written, expected.isValid() ? expected.toLongLong() : -1);
        }
    };
    QObject receiving;
    QObject::connect(reply, &QNetworkReply::readyRead, &receiving, receive);
    co_await qCoro(reply).waitForFinished();
    receive();

    if (writeFailure)
        throwWriteFailure(destination, *writeFailure);
    if (overran)
        throwFileError(
            QStringLiteral("Could not store"), destination,
            QStringLiteral("the Hub sent more than the %1 bytes it listed for it").arg(*sizeLimit));
    // An error status first: Qt reports it as a transport error too.
    const int status = hub.status();
    if (hub.hasErrorStatus())
        throw DownloadError::httpError(status);
    hub.throwIfTransportFailed();
    if (status != 0 && (status < 200 || status >= 300))
        throw DownloadError::httpError(status);
    if (!part.flush())
        throwWriteFailure(destination, writeFailureOf(part));
    part.close();
    putInPlace(part, destination);
}
