#include "StoreFiles.h"

#include "DescribedError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw DescribedError(text("“%1” is not UTF-8 text.").arg(QDir::toNativeSeparators(path)));
    return decoded;
}

} // namespace StoreFiles
