#include "StoreFiles.h"

#include "DescribedError.h"
#include "Folders.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace StoreFiles {

namespace {

QString text(const char* source) { return QCoreApplication::translate("StoreFiles", source); }

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

DescribedError notWritten(const QString& path, const QString& reason) {
    return DescribedError(text("Not saved: could not write “%1”: %2").arg(native(path), reason));
}

DescribedError notWritten(const QString& path, int error) {
    if (error == ENOSPC)
        return DescribedError(text("Not saved: the disk is full."));
    return notWritten(path, qt_error_string(error));
}

// Straight to the descriptor, so that each failure keeps its errno: Qt buffers small writes, and
// QSaveFile 6.4 commits a file whose flush failed.
int writeAndSync(int descriptor, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        data += written;
        left -= written;
    }
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

} // namespace

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path))
        throw DescribedError(text("Could not create the folder “%1”.").arg(native(path)));
}

QByteArray read(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DescribedError(text("Could not read “%1”: %2").arg(native(path), file.errorString()));
    if (file.size() > maxBytes)
        throw DescribedError(text("Could not read “%1”: it is larger than %2 MB.").arg(native(path)).arg(maxBytes >> 20));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DescribedError(text("Could not read “%1”: %2").arg(native(path), file.errorString()));
    return bytes;
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    // Until commit the bytes sit in a temporary file beside the path, which QSaveFile removes
    // when it goes out of scope uncommitted.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw notWritten(path, file.errorString());
    if (const int error = writeAndSync(file.handle(), bytes))
        throw notWritten(path, error);
    if (!file.commit())
        throw notWritten(path, file.errorString());
}

QString readUtf8(const QString& path) {
    const QByteArray bytes = read(path);
    // A leading U+FEFF is the text's own first character, not a mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw DescribedError(text("“%1” is not UTF-8 text.").arg(native(path)));
    return decoded;
}

QString moveAside(const QString& path) {
    const QString base = path + QStringLiteral(".unreadable-") + QDate::currentDate().toString(Qt::ISODate);
    QString aside = base;
    for (int suffix = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++suffix)
        aside = base + QLatin1Char('-') + QString::number(suffix);
    // QFile refuses a destination that exists, so nothing is written over here either.
    QFile file(path);
    if (!file.rename(aside))
        throw DescribedError(text("Could not move “%1” aside: %2").arg(native(path), file.errorString()));
    return aside;
}

bool moveFolder(const QString& from, const QString& to) {
    if (QDir().rename(from, to))
        return true;
    if (QFileInfo::exists(to))
        return false;
    // A rename cannot cross file systems; the copy goes into place whole or not at all.
    const QTemporaryDir staging(QFileInfo(to).path() + QStringLiteral("/.moving-XXXXXX"));
    if (!staging.isValid())
        return false;
    const QString copy = staging.filePath(QStringLiteral("folder"));
    std::error_code error;
    std::filesystem::copy(QFile::encodeName(from).toStdString(), QFile::encodeName(copy).toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (error || !QDir().rename(copy, to))
        return false;
    Folders::remove(from);
    return true;
}

} // namespace StoreFiles
