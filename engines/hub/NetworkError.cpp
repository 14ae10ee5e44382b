#include "hub/NetworkError.h"

NetworkError::NetworkError(QNetworkReply::NetworkError code, const QString& qtDescription)
    : DescribedError(networkMessage(code, qtDescription))
    , m_code(code) {}

QString networkMessage(QNetworkReply::NetworkError code, const QString& qtDescription) {
    switch (code) {
    // Not connected, or the connection lost: the network went away (NetworkSessionFailedError,
    // TemporaryNetworkFailureError) or the server closed the connection before the whole answer
    // arrived (RemoteHostClosedError).
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("No internet connection. Check your network and try again.");
    // Timed out: connecting (TimeoutError) or waiting for data; our idle time-out is reported as
    // TimeoutError too (Qt itself reports it as OperationCanceledError, like an abort).
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The download timed out. Try again.");
    // Host not found, or it refused the connection.
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Cannot reach Hugging Face. Check your connection.");
    default:
        return QStringLiteral("Network error: ") + qtDescription;
    }
}
