#pragma once

#include "ollama/OllamaWire.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// One request to the Ollama server, owned for as long as a coroutine reads it. It gives up after
// `idleTimeout` without data (and, when `totalTimeout` is set, after that long in all), ends at
// once when `stop` is requested, and is aborted when dropped: the server then sees the connection
// closed. Main thread only, like the reply.
class OllamaReply {
public:
    // What Qt may hold of a body before the reader takes it: past it, Qt stops reading from the
    // connection, so an answer that arrives faster than it is read never piles up in memory.
    static constexpr qint64 kReadBufferSize = 1 << 20;

    // `start` makes the request (a QNetworkAccessManager call), under the read buffer limit.
    OllamaReply(const std::function<QNetworkReply*()>& start, std::chrono::milliseconds idleTimeout,
                std::optional<std::chrono::milliseconds> totalTimeout, std::stop_token stop);
    OllamaReply(const OllamaReply&) = delete;
    OllamaReply& operator=(const OllamaReply&) = delete;
    ~OllamaReply();

    // Awaitable: suspends until the headers, more data or the end arrive (or the reply dies);
    // read what is there before awaiting more.
    // It resumes from the event loop, never inside the reply's signals, and one destroyed while
    // suspended (its coroutine dropped) is never resumed. Usable inside generators.
    class Activity {
    public:
        explicit Activity(QNetworkReply* reply)
            : m_reply(reply) {}
        Activity(const Activity&) = delete;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const {}

    private:
        QPointer<QNetworkReply> m_reply;
        QObject m_context; // its death drops the connections to the reply
        // Shared with the queued resumption, which finds it gone once the awaiter is.
        std::shared_ptr<std::coroutine_handle<>> m_waiter;
    };
    Activity activity() const { return Activity(m_reply); }

    // True once nothing more will arrive: finished, or the reply is gone.
    bool isFinished() const;
    // The HTTP status, or 0 before the headers and for a reply that is not HTTP.
    int status() const;
    // The next whole line of the body, without its line feed (or CR LF); once the reply has
    // finished, also the last line without one. Nothing when no whole line is there yet. Fails
    // with OllamaError for a line past NdjsonLines::kMaxLineBytes.
    std::optional<QByteArray> takeLine();
    // What has arrived of the body and is not read yet.
    QByteArray readAll();
    // After the end: whether the transfer failed (one of our time-outs included, reported as a
    // time-out). Check the status first: an error status is an answer, not a transport failure.
    bool hasTransportFailure() const;
    void throwIfTransportFailed() const;

private:
    void timeOut();

    QPointer<QNetworkReply> m_reply;
    NdjsonLines m_lines;
    bool m_timedOut = false;
    std::unique_ptr<QTimer> m_idleTimer;
    std::unique_ptr<QTimer> m_totalTimer;
    // Declared last so that it goes first, while the reply is still there.
    std::stop_callback<std::function<void()>> m_abortOnStop;
};
