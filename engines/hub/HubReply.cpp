/*
 * Starts a GET on construction and lets the awaiting coroutine take body, status and failure from
 * the one reply. Readers call readArrived on each readyRead and once more after the finish, then
 * check the status before throwIfTransportFailed. A stop request and a reader that gives up both
 * end the transfer through abortSoon.
 */
#include "hub/HubReply.h"

#include "HttpReadLimit.h"
#include "hub/NetworkError.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

QNetworkRequest requestFor(const QUrl& url, std::chrono::milliseconds idleTimeout) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(idleTimeout.count()));
    return request;
}

} // namespace

// The stop callback must be set up after m_reply: if a stop was already requested, it runs right
// here and uses the reply.
HubReply::HubReply(QNetworkAccessManager& network, const QUrl& url, std::chrono::milliseconds idleTimeout,
                   std::stop_token stop)
    : m_stop(stop)
    , m_reply(startWithReadLimit(kReadBufferSize, [&] { return network.get(requestFor(url, idleTimeout)); }))
    , m_abortOnStop(stop, [this] { abortSoon(); }) {}

void HubReply::readArrived(qint64 pieceSize, const std::function<bool(const QByteArray&)>& take) const {
    // An aborted reply is closed, and reading it only warns.
    if (!m_reply->isOpen())
        return;
    for (QByteArray piece = m_reply->read(pieceSize); !piece.isEmpty(); piece = m_reply->read(pieceSize)) {
        if (!take(piece))
            return;
    }
}

int HubReply::status() const {
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void HubReply::abortSoon() const {
    // Queued to the reply's own thread, so a stop requested on another thread never aborts from
    // there; a reply deleted first drops the call.
    QMetaObject::invokeMethod(m_reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void HubReply::throwIfTransportFailed() const {
    const QNetworkReply::NetworkError code = m_reply->error();
    if (code == QNetworkReply::NoError)
        return;
    // An expired transfer time-out reports itself as an abort; only a stop request is ours.
    if (code == QNetworkReply::OperationCanceledError && !m_stop.stop_requested())
        throw NetworkError(QNetworkReply::TimeoutError, m_reply->errorString());
    throw NetworkError(code, m_reply->errorString());
}
