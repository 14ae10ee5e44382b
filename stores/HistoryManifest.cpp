/*
 * Turns a history manifest into JSON bytes and back. Both directions share one set of key names,
 * so what encode writes, decode can find again. Decoding parses the bytes, then pulls member after
 * member through a small typed reader and gives up at the first that fails. Encoding starts from
 * the object already on disk and lays the known fields over it, which is how foreign keys survive
 * an update. Neither direction touches files; the history store does the reading and writing.
 */
#include "HistoryManifest.h"

#include "GlossaryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// These names are the file format. With a required one renamed, decode would reject every manifest
// already on disk.
const QString kId = QStringLiteral("id");
const QString kCreatedAt = QStringLiteral("created_at");
const QString kSourceLang = QStringLiteral("source_lang");
const QString kSourceCode = QStringLiteral("source_code");
const QString kTargetLang = QStringLiteral("target_lang");
const QString kTargetCode = QStringLiteral("target_code");
const QString kModelName = QStringLiteral("model_name");
const QString kSourceFilename = QStringLiteral("source_filename");
const QString kSourceChars = QStringLiteral("source_chars");
const QString kTargetChars = QStringLiteral("target_chars");
const QString kComplete = QStringLiteral("complete");
const QString kGlossary = QStringLiteral("glossary");
const QString kModifiedAt = QStringLiteral("modified_at");

// Reads one member into a field; false when it is missing or of another type.
class Reader {
public:
    explicit Reader(QJsonObject object) : m_object(std::move(object)) {}

    // Only the type is checked, so an empty string passes: an entry rebuilt from its texts has an
    // empty model name and must still load. On failure the field has already been overwritten, so
    // the caller has to discard it.
    bool read(const QString& key, QString& field) const {
        const QJsonValue value = m_object.value(key);
        field = value.toString();
        return value.isString();
    }

    // Missing and null both mean absent.
    bool read(const QString& key, std::optional<QString>& field) const {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) {
            field.reset();
            return true;
        }
        field = value.toString();
        return value.isString();
    }

    // For 12.5, toInteger falls back to 0, and 0 does not equal 12.5, so the read fails. Negative
    // whole numbers pass.
    bool read(const QString& key, qint64& field) const {
        const QJsonValue value = m_object.value(key);
        field = value.toInteger();
        // A fraction or a number out of range does not survive the round trip.
        return value.isDouble() && QJsonValue(field) == value;
    }

    bool read(const QString& key, bool& field) const {
        const QJsonValue value = m_object.value(key);
        field = value.toBool();
        return value.isBool();
    }

    // Unlike the other overloads, this one leaves the field untouched on failure.
    bool read(const QString& key, Glossary& field) const {
        auto glossary = GlossaryJson::fromJson(m_object.value(key));
        if (glossary)
            field = std::move(*glossary);
        return glossary.has_value();
    }

private:
    QJsonObject m_object;
};

} // namespace

QByteArray HistoryManifest::encode(const QByteArray& stored) const {
    // Empty or unparsable bytes give an empty object, so a new entry, encoded without stored
    // bytes, holds just the fields below.
    QJsonObject object = QJsonDocument::fromJson(stored).object();
    // Taken before the loop replaces the glossary member, so that toJson can carry over what the
    // stored entries hold.
    const QJsonArray storedGlossary = object.value(kGlossary).toArray();
    const std::pair<QString, QJsonValue> fields[] = {
        {kId, id},
        {kCreatedAt, createdAt},
        {kSourceLang, sourceLang},
        {kSourceCode, sourceCode},
        {kTargetLang, targetLang},
        {kTargetCode, targetCode},
        {kModelName, modelName},
        {kSourceChars, sourceChars},
        {kTargetChars, targetChars},
        {kComplete, complete},
        {kGlossary, GlossaryJson::toJson(glossary, storedGlossary)},
        {kSourceFilename, sourceFilename ? QJsonValue(*sourceFilename) : QJsonValue(QJsonValue::Undefined)},
        {kModifiedAt, modifiedAt ? QJsonValue(*modifiedAt) : QJsonValue(QJsonValue::Undefined)},
    };
    // An undefined value removes its key: an absent optional field is left out.
    for (const auto& [key, value] : fields)
        object.insert(key, value);
    // QJsonObject keeps its keys sorted, which is the order the file is written in.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<HistoryManifest> HistoryManifest::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const Reader reader(document.object());
    HistoryManifest manifest;
    // The type of each field picks the overload, and with it the rule: the two std::optional
    // fields may be missing, the others may not.
    const bool complete = reader.read(kId, manifest.id) && reader.read(kCreatedAt, manifest.createdAt) &&
        reader.read(kSourceLang, manifest.sourceLang) && reader.read(kSourceCode, manifest.sourceCode) &&
        reader.read(kTargetLang, manifest.targetLang) && reader.read(kTargetCode, manifest.targetCode) &&
        reader.read(kModelName, manifest.modelName) &&
        reader.read(kSourceFilename, manifest.sourceFilename) &&
        reader.read(kSourceChars, manifest.sourceChars) && reader.read(kTargetChars, manifest.targetChars) &&
        reader.read(kComplete, manifest.complete) && reader.read(kGlossary, manifest.glossary) &&
        reader.read(kModifiedAt, manifest.modifiedAt);
    if (!complete)
        return std::nullopt;
    return manifest;
}
