#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Tobrin's paragraphs, as the chunker, the review rows, the compare rows and the alternatives all
// count them: runs of lines separated by one or more blank lines (empty or white space only), each
// trimmed of white space and line breaks. A single line feed is a line break inside a paragraph.
// Indices count from 0 in text order.
namespace Paragraphs {

// What Tobrin puts between two paragraphs: one blank line.
inline const QString kBreak = QStringLiteral("\n\n");

// Where a paragraph lies in its text, in UTF-16 code units.
struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

QList<Range> ranges(QStringView text);
QStringList split(const QString& text);

struct Replaced {
    QString text;
    Range range; // where the new paragraph now lies in text
};

// The text with paragraph `index` replaced and every other character left as it was, so line
// breaks of verse, blank-line runs and indentation survive. An index past the last paragraph
// appends the new one after the text, one blank line before it and one more for each paragraph
// missing in between. An empty paragraph past the last changes nothing and lies nowhere.
std::optional<Replaced> replace(const QString& text, qsizetype index, const QString& paragraph);

} // namespace Paragraphs
