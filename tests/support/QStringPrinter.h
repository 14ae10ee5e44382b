#pragma once

#include <QString>

#include <ostream>

// Texts in failure messages as text, not as lists of UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
