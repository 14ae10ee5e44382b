#pragma once

#include "GlossaryEntry.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>

#include <optional>

// The on-disk form of a glossary: an array of objects with the string members "source" and
// "target". Used by the glossary files, the older preference value and history manifests.
namespace GlossaryJson {

// Each entry is written over the stored object it matches, so the members Tobrin does not read
// ("note", "gender") stay with their entry. An entry matches a stored object with the same source
// and target, else the same source (its target was edited), else the same target (its source was
// edited), else the one at its own position; each stored object goes to one entry at most, and a
// stored object matched by none (a removed entry) is dropped.
QJsonArray toJson(const Glossary& glossary, const QJsonArray& stored = {});

// Other members are ignored; a missing or non-string "source" or "target" rejects the whole value.
std::optional<Glossary> fromJson(const QJsonValue& value);

// A glossary file: pretty-printed UTF-8, the members of each object sorted by name; written over
// the array it was read from as toJson does.
QByteArray encode(const Glossary& glossary, const QJsonArray& stored = {});
// Takes any bytes (text that is not UTF-8, nesting past 1024 levels and the like answer none) and
// never throws; the caller caps the size it reads.
std::optional<Glossary> decode(const QByteArray& bytes);
// The array of a file that decode reads as a glossary, else none.
std::optional<QJsonArray> decodeArray(const QByteArray& bytes);

} // namespace GlossaryJson
