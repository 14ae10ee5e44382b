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

// Text exactly as stored in UTF-8: a leading U+FEFF is kept, as every other character.
QString readUtf8(const QString& path);

// Moves a folder with everything in it, also to another file system (a copy beside the
// destination, put in place by one rename, then the original removed). False when it could not
// be put in place whole: the original is then left where it was.
bool moveFolder(const QString& from, const QString& to);

} // namespace StoreFiles
