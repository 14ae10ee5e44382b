#pragma once

#include <QStringList>

// Cuts a text into chunks of at most maxChars user-perceived characters, in text order:
// paragraphs (split at blank lines, trimmed) are packed together, joined by one blank line; a
// paragraph longer than the limit is cut by splitLongParagraph into chunks of its own. The empty
// text, or one of nothing but white space, gives no chunks. No chunk is empty or only white space.
// Throws std::invalid_argument for a limit below 1.
//
// Nothing is normalised: the cut points are ASCII and cluster counts do not depend on the
// canonical form, so canonically equivalent texts are cut at the same characters.
QStringList chunkText(const QString& text, int maxChars);

// The pieces of one paragraph, in order: each cut goes after the last ". ", "! ", "? " or "; "
// within the limit, else at the last space, else hard at the limit. A paragraph that fits comes
// back whole. Throws std::invalid_argument for a limit below 1.
QStringList splitLongParagraph(const QString& paragraph, int maxChars);
