/*
 * Words the messages for the Hub's answers that end a download; callers choose by status, with 401
 * and 403 sharing one message.
 */
#include "hub/DownloadError.h"

DownloadError DownloadError::unauthorized(const QString& repositoryId) {
    return DownloadError(
        QStringLiteral("Access denied for %1. This model may require authentication.").arg(repositoryId));
}

DownloadError DownloadError::notFound(const QString& repositoryId) {
    return DownloadError(QStringLiteral("Model not found: %1. Check the repository name.").arg(repositoryId));
}

DownloadError DownloadError::httpError(int status) {
    return DownloadError(QStringLiteral("Server returned HTTP %1.").arg(status));
}

// Covers a model_type that is absent, null or an empty string; a value of another JSON type is
// reported as unreadable instead.
DownloadError DownloadError::missingModelType(const QString& repositoryId) {
    return DownloadError(QStringLiteral("%1 has no model_type in its config.json. This doesn't look like a "
                                        "standard transformer model.")
                             .arg(repositoryId));
}
