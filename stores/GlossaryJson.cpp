#include "GlossaryJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace GlossaryJson {

namespace {

const QString kSource = QStringLiteral("source");
const QString kTarget = QStringLiteral("target");

} // namespace

QJsonArray toJson(const Glossary& glossary) {
    QJsonArray array;
    for (const GlossaryEntry& entry : glossary)
        array.append(QJsonObject{{kSource, entry.source}, {kTarget, entry.target}});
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
        if (!source.isString() || !target.isString())
            return std::nullopt;
        glossary.append({source.toString(), target.toString()});
    }
    return glossary;
}

QByteArray encode(const Glossary& glossary) {
    // QJsonObject keeps its members sorted, so "source" is written before "target".
    return QJsonDocument(toJson(glossary)).toJson(QJsonDocument::Indented);
}

std::optional<Glossary> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return fromJson(document.array());
}

} // namespace GlossaryJson
