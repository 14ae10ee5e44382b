/*
 * Finds paragraphs in one pass over the lines, as offsets into the unchanged text. Splitting and
 * replacing both rest on that pass, so an index means the same paragraph in each. Replacing also
 * reports where the new paragraph lies.
 */
#include "Paragraphs.h"

namespace Paragraphs {

QList<Range> ranges(QStringView text) {
    QList<Range> found;
    qsizetype start = -1; // where the paragraph being read starts; -1 between paragraphs
    qsizetype end = 0;    // just after its last character that is not white space
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype first = lineStart;
        qsizetype last = lineEnd;
        while (first < last && text[first].isSpace())
            ++first;
        while (last > first && text[last - 1].isSpace())
            --last;
        // The first line sets the start and each further line moves the end: "  a\nb \n\nc" gives
        // {2, 3} and {8, 1}.
        if (first < last) {
            if (start < 0)
                start = first;
            end = last;
        } else if (start >= 0) {
            found.append({start, end - start});
            start = -1;
        }
        lineStart = lineEnd + 1;
    }
    if (start >= 0)
        found.append({start, end - start});
    return found;
}

QStringList split(const QString& text) {
    QStringList paragraphs;
    for (const Range& range : ranges(text))
        paragraphs.append(text.mid(range.start, range.length));
    return paragraphs;
}

std::optional<Replaced> replace(const QString& text, qsizetype index, const QString& paragraph) {
    if (index < 0)
        return std::nullopt;
    const QList<Range> existing = ranges(text);
    if (index < existing.size()) {
        // An empty paragraph is accepted here: its range has length 0, and later paragraphs move
        // down one index.
        const Range old = existing[index];
        QString result = text;
        result.replace(old.start, old.length, paragraph);
        return Replaced{std::move(result), {old.start, paragraph.size()}};
    }
    if (paragraph.isEmpty())
        return std::nullopt;
    // With the text "a" and index 2, 2 - 1 + 1 = 2 breaks put the new paragraph at offset 5; an
    // empty text at index 0 gets none.
    const qsizetype blankLines = text.isEmpty() ? index : index - existing.size() + 1;
    QString result = text + kBreak.repeated(blankLines);
    const qsizetype start = result.size();
    result += paragraph;
    return Replaced{std::move(result), {start, paragraph.size()}};
}

} // namespace Paragraphs
