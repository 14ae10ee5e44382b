#include "ollama/OllamaError.h"

OllamaError OllamaError::httpError(int status) {
    return {Kind::HttpStatus, QStringLiteral("Ollama returned HTTP %1.").arg(status), status,
            QNetworkReply::NoError};
}

OllamaError OllamaError::serverError(const QString& message) {
    return {Kind::ServerMessage, QStringLiteral("Ollama reported an error: ") + message, 0,
            QNetworkReply::NoError};
}

OllamaError OllamaError::transportError(QNetworkReply::NetworkError code, const QString& description) {
    return {Kind::Transport, description, 0, code};
}
