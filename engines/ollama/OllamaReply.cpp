#include "ollama/OllamaReply.h"

#include "HttpReadLimit.h"
#include "ollama/OllamaError.h"

#include <QCoreApplication>

namespace {

// Qt also sets an error for an answer with status 4xx or 5xx: those are answers, not failures.
bool isStatusError(QNetworkReply::NetworkError code) {
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
           code == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

} // namespace

bool OllamaReply::Activity::await_ready() const {
    // Data already there does not count: the reader takes it before awaiting more.
    return !m_reply || m_reply->isFinished();
}

void OllamaReply::Activity::await_suspend(std::coroutine_handle<> handle) {
    m_waiter = std::make_shared<std::coroutine_handle<>>(handle);
    // Posted to the application, not to m_context: the resumed coroutine destroys this awaiter,
    // and an object must not die inside its own event.
    const auto wake = [waiter = std::weak_ptr(m_waiter)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiter] {
                if (const auto handle = waiter.lock(); handle && *handle)
                    std::exchange(*handle, nullptr).resume();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_context, wake);
    QObject::connect(m_reply, &QNetworkReply::readyRead, &m_context, wake);
    QObject::connect(m_reply, &QNetworkReply::finished, &m_context, wake);
    QObject::connect(m_reply, &QObject::destroyed, &m_context, wake);
}

OllamaReply::OllamaReply(const std::function<QNetworkReply*()>& start, std::chrono::milliseconds idleTimeout,
                         std::optional<std::chrono::milliseconds> totalTimeout, std::stop_token stop)
    : m_reply(startWithReadLimit(kReadBufferSize, start))
    , m_idleTimer(std::make_unique<QTimer>())
    , m_abortOnStop(std::move(stop), [this] {
        if (m_reply)
            m_reply->abort();
    }) {
    QNetworkReply* reply = m_reply;
    if (reply->isFinished())
        return;
    // Like a URL request's timeout: the longest wait for the answer or for further data.
    m_idleTimer->setSingleShot(true);
    QObject::connect(m_idleTimer.get(), &QTimer::timeout, [this] { timeOut(); });
    const auto restartIdle = [timer = m_idleTimer.get()] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, m_idleTimer.get(), restartIdle);
    QObject::connect(reply, &QNetworkReply::readyRead, m_idleTimer.get(), restartIdle);
    QObject::connect(reply, &QNetworkReply::finished, m_idleTimer.get(), &QTimer::stop);
    m_idleTimer->start(idleTimeout);
    if (totalTimeout) {
        m_totalTimer = std::make_unique<QTimer>();
        m_totalTimer->setSingleShot(true);
        QObject::connect(m_totalTimer.get(), &QTimer::timeout, [this] { timeOut(); });
        QObject::connect(reply, &QNetworkReply::finished, m_totalTimer.get(), &QTimer::stop);
        m_totalTimer->start(*totalTimeout);
    }
}

OllamaReply::~OllamaReply() {
    if (!m_reply)
        return;
    // Aborting closes the connection at once; a reply that Qt already failed for its error status
    // is left to its deletion, which closes it too (a second failure would only warn).
    if (m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
    m_reply->deleteLater();
}

void OllamaReply::timeOut() {
    // Qt reports an abort as a cancellation; the flag keeps it a time-out.
    if (!m_reply || !m_reply->isRunning())
        return;
    m_timedOut = true;
    m_reply->abort();
}

bool OllamaReply::isFinished() const {
    return !m_reply || m_reply->isFinished();
}

int OllamaReply::status() const {
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

std::optional<QByteArray> OllamaReply::takeLine() {
    if (std::optional<QByteArray> line = m_lines.next())
        return line;
    m_lines.append(readAll());
    if (std::optional<QByteArray> line = m_lines.next())
        return line;
    // A body cut short ends in a failure, not in a last line.
    if (!isFinished() || hasTransportFailure())
        return std::nullopt;
    return m_lines.rest();
}

QByteArray OllamaReply::readAll() {
    // An aborted reply is closed, and reading it only warns.
    return m_reply && m_reply->isOpen() ? m_reply->readAll() : QByteArray();
}

bool OllamaReply::hasTransportFailure() const {
    if (m_timedOut || !m_reply)
        return true;
    const QNetworkReply::NetworkError code = m_reply->error();
    return code != QNetworkReply::NoError && !(status() != 0 && isStatusError(code));
}

void OllamaReply::throwIfTransportFailed() const {
    if (m_timedOut)
        throw OllamaError::transportError(QNetworkReply::TimeoutError,
                                          QStringLiteral("The request timed out."));
    if (!m_reply)
        throw OllamaError::transportError(QNetworkReply::OperationCanceledError,
                                          QStringLiteral("The request was cancelled."));
    if (hasTransportFailure())
        throw OllamaError::transportError(m_reply->error(), m_reply->errorString());
}
