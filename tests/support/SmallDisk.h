#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A 64 KiB tmpfs mounted on a folder for as long as it lives, to be filled to the last byte: a
// full disk as the user meets it. Mounting takes root, which CI has; elsewhere mounted() is false.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : m_folder(folder) {
        m_mounted = QDir().mkpath(folder) &&
                    ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }

    // Writes one file until the disk refuses another byte; true when it came to that.
    bool fill() const {
        const int descriptor = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (descriptor < 0)
            return false;
        const char block[4096] = {};
        for (size_t size = sizeof block; size > 0; size /= 2) {
            while (::write(descriptor, block, size) == ssize_t(size)) {
            }
        }
        const bool full = ::write(descriptor, block, 1) < 0 && errno == ENOSPC;
        ::close(descriptor);
        return full;
    }

    // Gives back the room that fill took, as a user who deletes a large file.
    bool makeRoom() const { return QFile::remove(filler()); }

    // Every file on the disk but the filler, with its bytes.
    QMap<QString, QByteArray> files() const {
        QMap<QString, QByteArray> contents;
        QDirIterator it(m_folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (path != filler() && file.open(QIODevice::ReadOnly))
                contents.insert(path, file.readAll());
        }
        return contents;
    }

private:
    QString filler() const { return QDir(m_folder).filePath(QStringLiteral(".filler")); }

    QString m_folder;
    bool m_mounted = false;
};
