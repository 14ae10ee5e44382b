/*
 * Adds up the kernel's online memory blocks, and falls back to the page total in whole GiB when no
 * block can be counted.
 */
#include "PhysicalMemory.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace PhysicalMemory {

namespace {

constexpr quint64 kGiB = quint64(1) << 30;

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64).trimmed();
}

} // namespace

quint64 installedBytes(const QString& memoryFolder, quint64 reportedTotal) {
    const QDir folder(memoryFolder);
    bool parsed = false;
    // The kernel writes this size in hexadecimal without a prefix: "8000000" is 128 MiB, so 128
    // online blocks make 16 GiB.
    const quint64 blockSize =
        readSmallFile(folder.filePath(QStringLiteral("block_size_bytes"))).toULongLong(&parsed, 16);
    quint64 onlineBlocks = 0;
    if (parsed && blockSize > 0) {
        const QStringList blocks =
            folder.entryList({QStringLiteral("memory*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& block : blocks) {
            if (readSmallFile(folder.filePath(block + QStringLiteral("/state"))) == "online")
                ++onlineBlocks;
        }
    }
    if (onlineBlocks > 0)
        return onlineBlocks * blockSize;
    // Half a GiB added before the division rounds to the nearest: 15.6 GiB becomes 16, 15.4
    // becomes 15.
    return (reportedTotal + kGiB / 2) / kGiB * kGiB;
}

quint64 installedBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure; the test keeps that from becoming a huge unsigned number.
    const quint64 reported = pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) : 0;
    return installedBytes(QStringLiteral("/sys/devices/system/memory"), reported);
}

} // namespace PhysicalMemory
