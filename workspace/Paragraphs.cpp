/*
 * Treats each line that is not blank as a paragraph, trimmed of surrounding whitespace. Splitting
 * and replacing both rest on the same ranges, so an index into the split list names the same
 * paragraph when replacing.
 */
#include "Paragraphs.h"

namespace Paragraphs {

QList<Range> ranges(QStringView text) {
    QList<Range> found;
    qsizetype pieceStart = 0;
    // Equality is allowed so that the piece after a final newline is visited too; the last piece
    // then moves pieceStart past the size and ends the loop.
    while (pieceStart <= text.size()) {
        qsizetype pieceEnd = text.indexOf(u'\n', pieceStart);
        if (pieceEnd < 0)
            pieceEnd = text.size();
        qsizetype start = pieceStart;
        qsizetype end = pieceEnd;
        while (start < end && text[start].isSpace())
            ++start;
        while (end > start && text[end - 1].isSpace())
            --end;
        if (end > start)
            found.append({start, end - start});
        pieceStart = pieceEnd + 1;
    }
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
        const Range old = existing[index];
        QString result = text;
        // Just the trimmed range is exchanged, so indentation and line breaks around it stay.
        result.replace(old.start, old.length, paragraph);
        return Replaced{std::move(result), {old.start, paragraph.size()}};
    }
    if (paragraph.isEmpty())
        return std::nullopt;
    // With two paragraphs, index 2 adds one separator and index 4 adds 4 - 2 + 1 = 3. An empty
    // text needs none before index 0.
    const qsizetype blankLines = text.isEmpty() ? index : index - existing.size() + 1;
    QString result = text + QStringLiteral("\n\n").repeated(blankLines);
    const qsizetype start = result.size();
    result += paragraph;
    return Replaced{std::move(result), {start, paragraph.size()}};
}

} // namespace Paragraphs
