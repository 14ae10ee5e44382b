#include "StoreFiles.h"

#include "DescribedError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

namespace StoreFiles {

namespace {

QString text(const char* source) { return QCoreApplication::translate("StoreFiles", source); }

} // namespace

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path))
        throw DescribedError(text("Could not create the folder “%1”.").arg(QDir::toNativeSeparators(path)));
}

QByteArray read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DescribedError(
            text("Could not read “%1”: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return file.readAll();
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw DescribedError(
            text("Could not write “%1”: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

QString readUtf8(const QString& path) {
    const QByteArray bytes = read(path);
    // A leading U+FEFF is the text's own first character, not a mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw DescribedError(text("“%1” is not UTF-8 text.").arg(QDir::toNativeSeparators(path)));
    return decoded;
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
    QDir(from).removeRecursively();
    return true;
}

} // namespace StoreFiles
