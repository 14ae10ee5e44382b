#pragma once

#include <httplib.h>

#include <QString>
#include <QUrl>

#include <thread>

// A real HTTP server on 127.0.0.1 and a free port, for tests only. Register handlers on server()
// before start(); handlers run on the server's own threads.
class HttpTestServer {
public:
    HttpTestServer() = default;
    HttpTestServer(const HttpTestServer&) = delete;
    ~HttpTestServer() { stop(); }

    httplib::Server& server() { return m_server; }

    void start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }

    void stop() {
        if (!m_thread.joinable())
            return;
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};
