#pragma once

#include <QByteArray>
#include <QString>

// File access shared by the stores. Every failure throws a DescribedError naming the path.
namespace StoreFiles {

// Creates the folder and any missing parents; an existing folder is no failure.
void makeFolder(const QString& path);

QByteArray read(const QString& path);

// Readers see either the old content or the new content whole, never a partial file.
void writeAtomically(const QString& path, const QByteArray& bytes);

// Text exactly as given: UTF-8, no byte-order mark.
QString readUtf8(const QString& path);

} // namespace StoreFiles
