#include "GraphemeClusters.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace {

// Below U+0300 every character is a cluster of its own but for CR LF, which is one: no combining
// mark, joiner, Hangul jamo or regional indicator lies there. Most Latin-script text is counted
// so, a block at a time in loops that vectorise, where the boundary finder takes seconds for a
// long book; other text answers nothing.
std::optional<qsizetype> countBelowCombiningMarks(QStringView text) {
    constexpr qsizetype kBlock = 4096;
    const char16_t* chars = text.utf16();
    qsizetype pairs = 0;
    for (qsizetype start = 0; start < text.size(); start += kBlock) {
        const qsizetype end = std::min(text.size(), start + kBlock);
        char16_t highest = 0;
        for (qsizetype i = start; i < end; ++i)
            highest = std::max(highest, chars[i]);
        if (highest >= 0x300)
            return std::nullopt;
        const qsizetype last = std::min(end, text.size() - 1);
        for (qsizetype i = start; i < last; ++i)
            pairs += (chars[i] == u'\r') & (chars[i + 1] == u'\n');
    }
    return text.size() - pairs;
}

} // namespace

qsizetype graphemeCount(QStringView text) {
    if (const std::optional<qsizetype> count = countBelowCombiningMarks(text))
        return *count;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QList<qsizetype> graphemeBoundaries(QStringView text) {
    QList<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        bounds.append(at);
    return bounds;
}
