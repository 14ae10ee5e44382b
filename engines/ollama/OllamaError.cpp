#include "ollama/OllamaError.h"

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
