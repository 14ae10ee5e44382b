#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The JSON records exchanged with the Ollama server. Requests are compact JSON; a reply record
// that lacks a required member, or has one of the wrong type, does not decode. Members not
// listed are ignored.

struct OllamaMessage {
    QString role; // "system" or "user" when sent
    QString content;
};

struct OllamaOptions {
    float temperature;
    int numCtx; // "num_ctx"
};

struct OllamaChatRequest {
    QString model;
    QList<OllamaMessage> messages;
    bool stream = true;
    OllamaOptions options;

    QByteArray toJson() const;
};

// One line of a streamed chat reply.
struct OllamaChatResponse {
    OllamaMessage message;
    bool done;

    static std::optional<OllamaChatResponse> fromJson(const QByteArray& line);
};

struct OllamaPullRequest {
    QString name;
    bool stream = true;

    QByteArray toJson() const;
};

// One line of a streamed pull reply: also the progress record that the pull yields.
struct OllamaPullResponse {
    QString status;
    std::optional<qint64> completed;
    std::optional<qint64> total;

    static std::optional<OllamaPullResponse> fromJson(const QByteArray& line);
};

struct OllamaModelInfo {
    QString name;
    qint64 size;
    std::optional<QString> parameterSize; // "details"."parameter_size"
};

// The /api/tags answer: its "models", in the server's order.
struct OllamaTagsResponse {
    QList<OllamaModelInfo> models;

    static std::optional<OllamaTagsResponse> fromJson(const QByteArray& body);
};

// The message of an error object ({"error": "..."}) that the server writes into a body.
std::optional<QString> ollamaErrorMessage(const QByteArray& line);

// Whether a line or body is one JSON object, as everything Ollama writes is.
bool isJsonObject(const QByteArray& json);

// A streamed body cut into lines as it arrives: a line feed ends a line, and a carriage return
// before it is dropped. A line may not grow past kMaxLineBytes (Ollama's are a few hundred bytes):
// without a bound, an answer that never sends a line feed would grow without end.
class NdjsonLines {
public:
    static constexpr qsizetype kMaxLineBytes = 1 << 20;

    void append(const QByteArray& data);
    // The next whole line; nothing while none is whole. Fails with OllamaError past the bound.
    std::optional<QByteArray> next();
    // Once the body has ended: what follows the last line feed, if anything.
    std::optional<QByteArray> rest();

private:
    QByteArray take(qsizetype end, qsizetype next);

    QByteArray m_buffer;
    qsizetype m_start = 0;   // where the next line begins
    qsizetype m_scanned = 0; // where the search for its line feed goes on
};
