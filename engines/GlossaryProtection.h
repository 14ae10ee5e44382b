#pragma once

#include "GlossaryEntry.h"

// Glossary terms never reach a model: each source term is replaced by an opaque placeholder that
// the model carries through, and each placeholder in the output is replaced by the target term.
// One sorted copy of the glossary serves a chunk in both directions, so an index names the same
// entry in each.

// A copy sorted by source length in user-perceived characters, longest first; stable.
Glossary sortGlossaryByLongestSource(const Glossary& glossary);

// "⟦G", the index in decimal, "⟧".
QString glossaryPlaceholder(qsizetype index);

// Replaces every occurrence of each source, in index order, by its placeholder. Matching is exact
// and case-sensitive and compares the NFC forms of text and source at grapheme-cluster boundaries,
// so canonically equivalent spellings match and a combining sequence is never split. A source
// never matches inside a placeholder already inserted, and an empty source matches nothing.
// Everything but the terms keeps the characters it was given in.
QString protectGlossaryTerms(const QString& text, const Glossary& sortedGlossary);

// Replaces every whole placeholder of the list by its entry's target, in one pass: an inserted
// target is never searched again. Anything else (an altered, unknown or partial placeholder)
// stays as it is.
QString restoreGlossaryTerms(const QString& text, const Glossary& sortedGlossary);
