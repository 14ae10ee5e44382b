#pragma once

#include <QList>
#include <QStringView>

// Lengths of texts are user-perceived characters (extended grapheme clusters), never UTF-16 units.
// Canonically equivalent forms have the same count: a combining sequence is one cluster whether
// precomposed or not.
qsizetype graphemeCount(QStringView text);

// The UTF-16 offsets at which clusters begin, followed by text.size(): cluster k is
// [bounds[k], bounds[k + 1]).
QList<qsizetype> graphemeBoundaries(QStringView text);
