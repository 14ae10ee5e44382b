#pragma once

#include "DescribedError.h"

// The Hub's answers that end a model download: refused, missing, any other error status, or a
// config.json without a model type.
class DownloadError : public DescribedError {
public:
    static DownloadError unauthorized(const QString& repositoryId);
    static DownloadError notFound(const QString& repositoryId);
    static DownloadError httpError(int status);
    static DownloadError missingModelType(const QString& repositoryId);

private:
    using DescribedError::DescribedError;
};
