#include "hub/HubReply.h"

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

HubReply::HubReply(QNetworkAccessManager& network, const QUrl& url, std::chrono::milliseconds idleTimeout,
                   std::stop_token stop)
    : m_stop(stop)
    , m_reply(network.get(requestFor(url, idleTimeout)))
    , m_abortOnStop(stop, [this] { abortSoon(); }) {
    // Qt hands a read buffer limit to its network thread only once that thread has begun the
    // request, and drops it at each redirect: set it after the start already queued, again after
    // each redirect, and once the headers came. Without it, a body that arrives faster than it is
    // read piles up in memory, and Qt does not even report it readable meanwhile.
    const auto limitReadBuffer = [reply = m_reply.get()] { reply->setReadBufferSize(kReadBufferSize); };
    QMetaObject::invokeMethod(m_reply.get(), limitReadBuffer, Qt::QueuedConnection);
    QObject::connect(m_reply.get(), &QNetworkReply::redirected, m_reply.get(), limitReadBuffer,
                     Qt::QueuedConnection);
    QObject::connect(m_reply.get(), &QNetworkReply::metaDataChanged, m_reply.get(), limitReadBuffer);
}

int HubReply::status() const {
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void HubReply::abortSoon() const {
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
