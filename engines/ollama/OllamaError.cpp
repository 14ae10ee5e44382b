#include "ollama/OllamaError.h"

#include "EngineError.h"

OllamaError OllamaError::httpError(int status, const std::optional<QString>& serverMessage) {
    const QString description = serverMessage && !serverMessage->trimmed().isEmpty()
                                    ? QStringLiteral("Ollama returned HTTP %1: %2").arg(status).arg(serverMessage->trimmed())
                                    : QStringLiteral("Ollama returned HTTP %1.").arg(status);
    return {Kind::HttpStatus, description, status, QNetworkReply::NoError};
}

OllamaError OllamaError::serverError(const QString& message) {
    return {Kind::ServerMessage, QStringLiteral("Ollama reported an error: ") + message, 0,
            QNetworkReply::NoError};
}

OllamaError OllamaError::transportError(QNetworkReply::NetworkError code, const QString& description) {
    return {Kind::Transport, description, 0, code};
}

OllamaError OllamaError::notOllama(const QUrl& server) {
    return {Kind::Unexpected,
            QStringLiteral("Something other than Ollama answers at %1:%2.")
                .arg(server.host())
                .arg(server.port(80)),
            0, QNetworkReply::NoError};
}

OllamaError OllamaError::lineTooLong(qsizetype limitBytes) {
    return {Kind::Unexpected,
            QStringLiteral("Ollama's answer has a line longer than %1 MiB.").arg(limitBytes >> 20), 0,
            QNetworkReply::NoError};
}

OllamaError OllamaError::answerTooLong(qsizetype limitCharacters) {
    return {Kind::Unexpected,
            QStringLiteral("Ollama's answer ran past %1 characters without ending.").arg(limitCharacters), 0,
            QNetworkReply::NoError};
}

OllamaError OllamaError::noText(const QString& modelName) {
    return {Kind::Unexpected, EngineError::noText(modelName).description(), 0, QNetworkReply::NoError};
}

OllamaError OllamaError::modelListTooLarge(qsizetype limitBytes) {
    return {Kind::Unexpected,
            QStringLiteral("Ollama's model list is larger than %1 MiB.").arg(limitBytes >> 20), 0,
            QNetworkReply::NoError};
}
