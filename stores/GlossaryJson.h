#pragma once

#include "GlossaryEntry.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>

#include <optional>

// The on-disk form of a glossary: an array of objects with the string members "source" and
// "target". Used by the glossary files, the older preference value and history manifests.
namespace GlossaryJson {

QJsonArray toJson(const Glossary& glossary);

// Other members are ignored; a missing or non-string "source" or "target" rejects the whole value.
std::optional<Glossary> fromJson(const QJsonValue& value);

// A glossary file: pretty-printed UTF-8, the members of each object sorted by name.
QByteArray encode(const Glossary& glossary);
// Takes any bytes (text that is not UTF-8, nesting past 1024 levels and the like answer none) and
// never throws; the caller caps the size it reads.
std::optional<Glossary> decode(const QByteArray& bytes);

} // namespace GlossaryJson
