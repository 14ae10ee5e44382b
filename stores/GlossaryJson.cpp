/*
 * Converts glossaries to JSON arrays and back while carrying over members it does not read. On the
 * way out, encode calls toJson, which lets matchStored pair each entry with an object of the
 * earlier array and then overwrites only the two terms. On the way in, decode relies on
 * decodeArray, which accepts just those arrays that fromJson can read in full.
 */
#include "GlossaryJson.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <utility>

namespace GlossaryJson {

namespace {

const QString kSource = QStringLiteral("source");
const QString kTarget = QStringLiteral("target");

// Stored objects by a key of their terms, each list in file order; a taken object is passed over.
template <typename Key>
class StoredIndex {
public:
    template <typename KeyOf>
    StoredIndex(const Glossary& stored, KeyOf keyOf) {
        for (qsizetype j = 0; j < stored.size(); ++j)
            m_candidates[keyOf(stored[j])].indices.append(j);
    }

    // Hands out the first free object with this key and marks it in the list that all the indexes
    // share, so an object taken through one index is passed over by the others. Answers -1 when
    // the key is unknown or used up.
    qsizetype take(const Key& key, QList<bool>& taken) {
        const auto it = m_candidates.find(key);
        if (it == m_candidates.end())
            return -1;
        Candidates& candidates = it.value();
        while (candidates.next < candidates.indices.size()) {
            const qsizetype j = candidates.indices[candidates.next++];
            if (!taken[j]) {
                taken[j] = true;
                return j;
            }
        }
        return -1;
    }

private:
    struct Candidates {
        QList<qsizetype> indices;
        // Only moves forward: taken marks are not cleared during a match, so a skipped index never
        // has to be looked at again, and many duplicates of one key cost a single pass.
        qsizetype next = 0;
    };
    QHash<Key, Candidates> m_candidates;
};

// For each entry, the index of the stored object it is written over, or -1.
QList<qsizetype> matchStored(const Glossary& glossary, const QJsonArray& array) {
    Glossary stored;
    stored.reserve(array.size());
    for (const QJsonValue& value : array) {
        // An element that is no object, or lacks a term, gives empty strings here instead of being
        // left out: the indices must stay equal to those of the array.
        const QJsonObject object = value.toObject();
        stored.append({object.value(kSource).toString(), object.value(kTarget).toString()});
    }
    QList<qsizetype> match(glossary.size(), -1);
    QList<bool> taken(stored.size(), false);
    StoredIndex<std::pair<QString, QString>> both(
        stored, [](const GlossaryEntry& e) { return std::pair(e.source, e.target); });
    StoredIndex<QString> sources(stored, [](const GlossaryEntry& e) { return e.source; });
    StoredIndex<QString> targets(stored, [](const GlossaryEntry& e) { return e.target; });
    // Each rule runs over every entry before the next, looser one: an exact match is never taken
    // by another entry's edit.
    const std::function<qsizetype(qsizetype)> rules[] = {
        [&](qsizetype i) { return both.take(std::pair(glossary[i].source, glossary[i].target), taken); },
        [&](qsizetype i) { return sources.take(glossary[i].source, taken); },
        [&](qsizetype i) { return targets.take(glossary[i].target, taken); },
        // Both terms edited since the last write: the entry still stands where it stood.
        [&](qsizetype i) {
            // With a→x, b→y stored and a→x, c→z to write, the second entry shares no term with a
            // stored object and takes index 1, the place of b→y.
            if (i >= stored.size() || taken[i])
                return qsizetype(-1);
            taken[i] = true;
            return i;
        },
    };
    // With a→x, a→y stored and a→y, a→z to write, the exact rule gives the first entry index 1.
    // The source rule then gives the second entry index 0, the only "a" left.
    for (const auto& rule : rules) {
        for (qsizetype i = 0; i < glossary.size(); ++i) {
            if (match[i] < 0)
                match[i] = rule(i);
        }
    }
    return match;
}

} // namespace

QJsonArray toJson(const Glossary& glossary, const QJsonArray& stored) {
    const QList<qsizetype> match = matchStored(glossary, stored);
    QJsonArray array;
    for (qsizetype i = 0; i < glossary.size(); ++i) {
        // The result follows the order of the entries, not of the stored array. An entry without a
        // match starts from an empty object and gets the two terms alone.
        QJsonObject object = match[i] < 0 ? QJsonObject() : stored[match[i]].toObject();
        object.insert(kSource, glossary[i].source);
        object.insert(kTarget, glossary[i].target);
        array.append(object);
    }
    return array;
}

std::optional<Glossary> fromJson(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    Glossary glossary;
    glossary.reserve(array.size());
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const QJsonValue source = object.value(kSource);
        const QJsonValue target = object.value(kTarget);
        // An element that is not an object ends here too, since its members are undefined. Empty
        // strings are accepted.
        if (!source.isString() || !target.isString())
            return std::nullopt;
        glossary.append({source.toString(), target.toString()});
    }
    return glossary;
}

QByteArray encode(const Glossary& glossary, const QJsonArray& stored) {
    // QJsonObject keeps its members sorted, so "source" is written before "target".
    return QJsonDocument(toJson(glossary, stored)).toJson(QJsonDocument::Indented);
}

std::optional<QJsonArray> decodeArray(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The last test asks whether a glossary came back, not whether it has entries, so an empty
    // array is accepted.
    if (error.error != QJsonParseError::NoError || !document.isArray() || !fromJson(document.array()))
        return std::nullopt;
    return document.array();
}

std::optional<Glossary> decode(const QByteArray& bytes) {
    const std::optional<QJsonArray> array = decodeArray(bytes);
    return array ? fromJson(*array) : std::nullopt;
}

} // namespace GlossaryJson
