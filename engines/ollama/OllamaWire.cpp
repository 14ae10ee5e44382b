#include "ollama/OllamaWire.h"

#include "ollama/OllamaError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> objectOf(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A float goes to JSON as its own shortest decimal form: 0.2f as 0.2, not 0.20000000298023224.
double shortestDecimal(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, written.ptr, result);
    return result;
}

std::optional<QString> stringOf(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const qint64 integer = value.toInteger();
    if (double(integer) != value.toDouble())
        return std::nullopt;
    return integer;
}

// Decodes an optional member into `out`: absent or null leaves it empty. False when the member is
// there with the wrong type: the record then does not decode.
template <typename T, typename Decode>
bool decodeOptional(const QJsonObject& object, const char* key, Decode decode, std::optional<T>& out) {
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    out = decode(value);
    return out.has_value();
}

std::optional<QJsonObject> objectValueOf(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<OllamaMessage> messageOf(const QJsonValue& value) {
    const auto object = objectValueOf(value);
    if (!object)
        return std::nullopt;
    const auto role = stringOf(object->value(QLatin1StringView("role")));
    const auto content = stringOf(object->value(QLatin1StringView("content")));
    if (!role || !content)
        return std::nullopt;
    return OllamaMessage{*role, *content};
}

std::optional<OllamaModelInfo> modelOf(const QJsonValue& value) {
    const auto object = objectValueOf(value);
    if (!object)
        return std::nullopt;
    const auto name = stringOf(object->value(QLatin1StringView("name")));
    const auto size = integerOf(object->value(QLatin1StringView("size")));
    std::optional<QJsonObject> details;
    std::optional<QString> parameterSize;
    if (!name || !size || !decodeOptional(*object, "details", objectValueOf, details))
        return std::nullopt;
    if (details && !decodeOptional(*details, "parameter_size", stringOf, parameterSize))
        return std::nullopt;
    return OllamaModelInfo{*name, *size, parameterSize};
}

} // namespace

QByteArray OllamaChatRequest::toJson() const {
    QJsonArray messageArray;
    for (const OllamaMessage& message : messages)
        messageArray.append(QJsonObject{{"role", message.role}, {"content", message.content}});
    return compact({
        {"model", model},
        {"messages", messageArray},
        {"stream", stream},
        {"options",
         QJsonObject{{"temperature", shortestDecimal(options.temperature)}, {"num_ctx", options.numCtx}}},
    });
}

std::optional<OllamaChatResponse> OllamaChatResponse::fromJson(const QByteArray& line) {
    const auto object = objectOf(line);
    if (!object)
        return std::nullopt;
    const auto message = messageOf(object->value(QLatin1StringView("message")));
    const QJsonValue done = object->value(QLatin1StringView("done"));
    if (!message || !done.isBool())
        return std::nullopt;
    return OllamaChatResponse{*message, done.toBool()};
}

QByteArray OllamaPullRequest::toJson() const {
    return compact({{"name", name}, {"stream", stream}});
}

std::optional<OllamaPullResponse> OllamaPullResponse::fromJson(const QByteArray& line) {
    const auto object = objectOf(line);
    if (!object)
        return std::nullopt;
    OllamaPullResponse response;
    const auto status = stringOf(object->value(QLatin1StringView("status")));
    if (!status || !decodeOptional(*object, "completed", integerOf, response.completed) ||
        !decodeOptional(*object, "total", integerOf, response.total))
        return std::nullopt;
    response.status = *status;
    return response;
}

std::optional<OllamaTagsResponse> OllamaTagsResponse::fromJson(const QByteArray& body) {
    const auto object = objectOf(body);
    if (!object)
        return std::nullopt;
    const QJsonValue models = object->value(QLatin1StringView("models"));
    if (!models.isArray())
        return std::nullopt;
    OllamaTagsResponse response;
    for (const QJsonValue& entry : models.toArray()) {
        const auto model = modelOf(entry);
        if (!model)
            return std::nullopt;
        response.models.append(*model);
    }
    return response;
}

std::optional<QString> ollamaErrorMessage(const QByteArray& line) {
    const auto object = objectOf(line);
    if (!object)
        return std::nullopt;
    return stringOf(object->value(QLatin1StringView("error")));
}

bool isJsonObject(const QByteArray& json) {
    return objectOf(json).has_value();
}

void NdjsonLines::append(const QByteArray& data) {
    // Cheap when the whole lines there are taken first: only a partial line moves.
    m_buffer.remove(0, m_start);
    m_scanned -= m_start;
    m_start = 0;
    m_buffer += data;
}

std::optional<QByteArray> NdjsonLines::next() {
    const qsizetype end = m_buffer.indexOf('\n', m_scanned);
    if (end < 0) {
        m_scanned = m_buffer.size();
        if (m_buffer.size() - m_start > kMaxLineBytes)
            throw OllamaError::lineTooLong(kMaxLineBytes);
        return std::nullopt;
    }
    return take(end, end + 1);
}

std::optional<QByteArray> NdjsonLines::rest() {
    if (m_start == m_buffer.size())
        return std::nullopt;
    return take(m_buffer.size(), m_buffer.size());
}

QByteArray NdjsonLines::take(qsizetype end, qsizetype next) {
    if (end - m_start > kMaxLineBytes)
        throw OllamaError::lineTooLong(kMaxLineBytes);
    QByteArray line = m_buffer.sliced(m_start, end - m_start);
    m_start = m_scanned = next;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
