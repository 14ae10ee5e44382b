#pragma once

#include <QColor>

// The desktop's named accent colours of the design (symbols, notices, failures), one value each.
namespace SystemColors {

inline QColor green() { return QColor(0x34, 0xA8, 0x53); }
inline QColor blue() { return QColor(0x00, 0x7A, 0xFF); }
inline QColor purple() { return QColor(0xAF, 0x52, 0xDE); }
inline QColor yellow() { return QColor(0xFF, 0xCC, 0x00); }
inline QColor orange() { return QColor(0xFF, 0x95, 0x00); }
inline QColor red() { return QColor(0xFF, 0x3B, 0x30); }

} // namespace SystemColors
