#pragma once

#include <QString>

// A size in bytes as a file manager shows it, in decimal units: "4.9 GB", "512 kB".
QString byteCount(qint64 bytes);
