#pragma once

#include "DescribedError.h"

#include <QNetworkReply>

// A transport failure of a Hub request (no answer, or an answer cut short), described for the
// user by networkMessage().
class NetworkError : public DescribedError {
public:
    NetworkError(QNetworkReply::NetworkError code, const QString& qtDescription);
    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

// The message for a transport failure, from Qt's code and its own description of it.
QString networkMessage(QNetworkReply::NetworkError code, const QString& qtDescription);
