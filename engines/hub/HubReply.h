#pragma once

#include <QNetworkReply>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class QNetworkAccessManager;

// One GET to the Hub: redirects followed, given up after `idleTimeout` without data, and aborted
// when `stop` is requested (the reply then finishes, so an awaiter always resumes). Owns the reply
// and frees it with deleteLater: the awaiting coroutine resumes inside its finished signal.
// Lives on the main thread with its reply; `stop` may be requested from any thread.
class HubReply {
public:
    // What Qt may hold of a body before the reader takes it: past it, Qt stops reading from the
    // connection, so a body that arrives faster than it is taken never piles up in memory.
    static constexpr qint64 kReadBufferSize = 1 << 20;

    HubReply(QNetworkAccessManager& network, const QUrl& url, std::chrono::milliseconds idleTimeout,
             std::stop_token stop);
    HubReply(const HubReply&) = delete;
    HubReply& operator=(const HubReply&) = delete;

    QNetworkReply* reply() const { return m_reply.get(); }

    // Hands what has arrived of the body to `take`, in pieces of at most `pieceSize` bytes, until
    // none is left or `take` returns false. Read the body only this way: Qt lets more in only
    // after a read found nothing left, and one that stopped right at the end would stall it.
    void readArrived(qint64 pieceSize, const std::function<bool(const QByteArray&)>& take) const;

    // The HTTP status of the answer; 0 when there is none (not HTTP, or no answer at all).
    int status() const;
    // 400 and up: the server answered, refusing or failing.
    bool hasErrorStatus() const { return status() >= 400; }
    // After the reply finished: throws NetworkError for a transport failure, a cancellation
    // included. An error status is an answer, not a transport failure: check it first.
    void throwIfTransportFailed() const;
    // Aborts from the event loop: an abort finishes the reply at once, which would resume the
    // awaiting coroutine inside the caller (a signal handler, or whatever requested the stop).
    void abortSoon() const;

private:
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    std::stop_token m_stop;
    std::unique_ptr<QNetworkReply, DeleteLater> m_reply;
    // Declared last so that it goes first, while the reply is still there.
    std::stop_callback<std::function<void()>> m_abortOnStop;
};
