#pragma once

#include <QString>

// How much memory the machine has installed. Linux's own total leaves out what the firmware and
// kernel reserve, so a 16 GiB machine reports 15.x GiB; the memory blocks count it whole.
namespace PhysicalMemory {

// The online blocks under memoryFolder (the kernel's /sys/devices/system/memory) times their
// block size; when those cannot be read, reportedTotal rounded to the nearest GiB.
quint64 installedBytes(const QString& memoryFolder, quint64 reportedTotal);

// The machine's: /sys/devices/system/memory, else the physical pages times the page size.
quint64 installedBytes();

} // namespace PhysicalMemory
