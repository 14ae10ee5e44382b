#pragma once

#include <QHash>
#include <QList>
#include <QString>

// One glossary pair: a term as written in the source and the term the translation must use.
struct GlossaryEntry {
    QString source;
    QString target;

    friend bool operator==(const GlossaryEntry&, const GlossaryEntry&) = default;
};

using Glossary = QList<GlossaryEntry>;

inline size_t qHash(const GlossaryEntry& entry, size_t seed = 0) {
    return qHashMulti(seed, entry.source, entry.target);
}
