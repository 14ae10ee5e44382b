#include "CodePointOrder.h"

#include <QList>

#include <algorithm>

bool codePointLess(const QString& a, const QString& b) {
    // UTF-16 code units would put U+E000..U+FFFF after the surrogate pairs of higher code points.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}
