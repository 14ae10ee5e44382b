#pragma once

#include <QString>
#include <QStringView>

// The counts shown under an editor.
struct TextCounts {
    qsizetype words = 0;      // what word segmentation finds; punctuation and white space are not words
    qsizetype characters = 0; // user-perceived characters (grapheme clusters)
    friend bool operator==(const TextCounts&, const TextCounts&) = default;
};

TextCounts countText(QStringView text);

// "12 words · 60 characters"
QString countsLabel(const TextCounts& counts);
