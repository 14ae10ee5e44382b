/*
 * Counts words by stepping a boundary finder through the text and pairs that with the grapheme
 * count, then turns both into one translated label.
 */
#include "TextCounts.h"

#include "GraphemeClusters.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace {

// The finder reads the text in place: a pasted megabyte is not copied.
qsizetype wordCount(QStringView text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype count = 0;
    // Starts at 0 without stepping, so a word at the very start counts; "ab cd" stops at 0, 2 and
    // 3 and counts 0 and 3.
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary()) {
        if (finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            ++count;
    }
    return count;
}

} // namespace

TextCounts countText(QStringView text) { return {wordCount(text), graphemeCount(text)}; }

QString countsLabel(const TextCounts& counts) {
    return QCoreApplication::translate("TextCounts", "%1 \u00B7 %2")
        .arg(QCoreApplication::translate("TextCounts", "%n words", nullptr, int(counts.words)),
             QCoreApplication::translate("TextCounts", "%n characters", nullptr, int(counts.characters)));
}
