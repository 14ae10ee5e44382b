#pragma once

#include <QByteArray>
#include <QString>

#include <limits>

// File access shared by the stores. Every failure throws a DescribedError naming the path.
namespace StoreFiles {

// A glossary or a history manifest larger than this is no file of ours: 8 MiB holds some
// 100,000 glossary terms, far past what the Glossary window can show.
constexpr qint64 kMaxRecordBytes = qint64(8) << 20;

// Creates the folder and any missing parents; an existing folder is no failure.
void makeFolder(const QString& path);

// The whole file; one larger than maxBytes is refused unread.
QByteArray read(const QString& path, qint64 maxBytes = std::numeric_limits<qint64>::max());

// Readers see either the old content or the new content whole, never a partial file: every write,
// the flush and the sync are checked before the new file replaces the old one, so a failure (a
// full disk above all) leaves the old file byte for byte and says why in words.
void writeAtomically(const QString& path, const QByteArray& bytes);

// Text exactly as stored in UTF-8: a leading U+FEFF is kept, as every other character.
QString readUtf8(const QString& path);

// Renames a file that must not be written over to "<name>.unreadable-<today>" beside it (with
// "-2", "-3"… when that is taken) and returns the new path.
QString moveAside(const QString& path);

// Moves a folder with everything in it, also to another file system (a copy beside the
// destination, put in place by one rename, then the original removed). False when it could not
// be put in place whole: the original is then left where it was.
bool moveFolder(const QString& from, const QString& to);

} // namespace StoreFiles
