#include "TextCounts.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace {

// Counts the segments that begin a word or, for graphemes, every segment. The finder reads the
// text in place: a pasted megabyte is not copied.
qsizetype countSegments(QTextBoundaryFinder::BoundaryType type, QStringView text, bool wordsOnly) {
    QTextBoundaryFinder finder(type, text.data(), text.size());
    qsizetype count = 0;
    for (qsizetype at = 0; at != -1 && at < text.size(); at = finder.toNextBoundary()) {
        if (!wordsOnly || finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            ++count;
    }
    return count;
}

} // namespace

TextCounts countText(QStringView text) {
    return {countSegments(QTextBoundaryFinder::Word, text, true),
            countSegments(QTextBoundaryFinder::Grapheme, text, false)};
}

QString countsLabel(const TextCounts& counts) {
    return QCoreApplication::translate("TextCounts", "%1 words \u00B7 %2 characters")
        .arg(counts.words)
        .arg(counts.characters);
}
