#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One piece of a text cut for translation, and what joins its translation to the one before.
struct TextChunk {
    QString text;
    // What stands before the chunk in the source: empty for the first chunk, one blank line where
    // a paragraph begins, and inside a paragraph cut for length exactly the characters at the cut
    // (a space, a line feed, or nothing after a hard cut).
    QString separator;
    friend bool operator==(const TextChunk&, const TextChunk&) = default;
};

// Cuts a text into chunks of at most maxChars user-perceived characters, in text order: the
// paragraphs (Paragraphs::ranges) are packed together, joined by one blank line; a paragraph
// longer than the limit is cut by splitLongParagraph into chunks of its own. The empty text, or
// one of nothing but white space, gives no chunks. No chunk is empty or only white space.
// Throws std::invalid_argument for a limit below 1.
//
// Nothing is normalised: the cut points are ASCII and cluster counts do not depend on the
// canonical form, so canonically equivalent texts are cut at the same characters.
QList<TextChunk> chunkText(const QString& text, int maxChars);

// The pieces of one paragraph, in order: each cut goes at the last line feed within the limit,
// else after the last ". ", "! ", "? " or "; " or ideographic sentence end ("。", "！", "？", "；"),
// else at the last space, else hard at the limit.
// A paragraph that fits comes back whole. Throws std::invalid_argument for a limit below 1.
QStringList splitLongParagraph(const QString& paragraph, int maxChars);

// What the translation of `chunk` is appended to: `translated`, the translation of the chunks
// before it, followed by the chunk's separator, which takes the place of any white space that
// translation ends with. Nothing while that translation is empty. Every run joins its chunks'
// translations here, so the translation has a paragraph break where the source has one, and only
// there. A cut inside a line joins as the target language (a language code) writes words: with
// the source's spaces, or one space after a cut that had none, but with nothing in Chinese and
// Japanese.
QString translationPrefix(const QString& translated, const TextChunk& chunk, const QString& targetLanguage);
