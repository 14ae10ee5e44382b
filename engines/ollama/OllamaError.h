#pragma once

#include "DescribedError.h"

#include <QNetworkReply>
#include <QUrl>

#include <optional>

// The failures of the Ollama client's streams. The translation run retries on transport failures
// only, so callers tell the kinds apart.
class OllamaError : public DescribedError {
public:
    enum class Kind {
        HttpStatus,    // the server answered with a status other than 200
        ServerMessage, // the server wrote an error object into the body
        Transport,     // no answer, a refused or dropped connection, a time-out
        Unexpected,    // an answer that is not Ollama's, or one past the bounds of any real answer
    };

    // "Ollama returned HTTP <status>.", or "Ollama returned HTTP <status>: <the server's message>"
    static OllamaError httpError(int status, const std::optional<QString>& serverMessage = std::nullopt);
    static OllamaError serverError(const QString& message);
    // "Something other than Ollama answers at <host>:<port>."
    static OllamaError notOllama(const QUrl& server);
    static OllamaError lineTooLong(qsizetype limitBytes);
    static OllamaError answerTooLong(qsizetype limitCharacters);
    // A complete answer without any text, for a text that has some (EngineError's words).
    static OllamaError noText(const QString& modelName);
    static OllamaError modelListTooLarge(qsizetype limitBytes);
    // `code` is Qt's; a time-out of ours is reported as QNetworkReply::TimeoutError.
    static OllamaError transportError(QNetworkReply::NetworkError code, const QString& description);

    Kind kind() const { return m_kind; }
    // The HTTP status of HttpStatus; 0 otherwise.
    int status() const { return m_status; }
    // Qt's code of Transport; NoError otherwise.
    QNetworkReply::NetworkError networkError() const { return m_networkError; }

private:
    OllamaError(Kind kind, QString description, int status, QNetworkReply::NetworkError networkError)
        : DescribedError(std::move(description))
        , m_kind(kind)
        , m_status(status)
        , m_networkError(networkError) {}

    Kind m_kind;
    int m_status;
    QNetworkReply::NetworkError m_networkError;
};
