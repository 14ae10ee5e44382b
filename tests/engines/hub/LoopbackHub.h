#pragma once

#include "HttpTestServer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Letters that do not compress, so that the client's guard against compressed bombs never speaks
// first: what an endless answer repeats.
inline std::string incompressible(size_t size) {
    std::string piece(size, ' ');
    std::uint32_t state = 1;
    for (char& c : piece) {
        state = state * 1664525u + 1013904223u;
        c = char('a' + (state >> 24) % 26);
    }
    return piece;
}

// A stand-in for the model Hub on 127.0.0.1: answers what a test put at a path, records every
// request, and serves file downloads ("/<id>/resolve/main/<path>") through a redirect to
// "/storage/...", as the real Hub does. Answers can stall or drop the connection part-way, or
// never end.
class LoopbackHub {
public:
    struct Answer {
        enum class Cut { None, Stall, Drop };
        int status = 200;
        std::string body;
        Cut cut = Cut::None;
        size_t bytesBeforeCut = 0;
        int pieces = 1; // the body goes out in this many writes, a moment apart
        bool endless = false; // the body goes out again and again until the client goes away
    };

    LoopbackHub() {
        m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        m_server.start();
    }
    ~LoopbackHub() {
        m_stopping = true;
        m_server.stop();
    }

    // The address to give as HF_ENDPOINT (without the final "/", which the client adds).
    QByteArray endpoint() const { return m_server.url(QString()).toString().toUtf8(); }

    void put(const std::string& path, Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }
    void putFile(const std::string& repositoryId, const std::string& path, Answer answer) {
        put("/storage/" + repositoryId + "/" + path, std::move(answer));
    }

    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // The files fetched, in the order first asked for, as repository paths. Qt sometimes sends a
    // GET a second time on the same kept-alive connection; that is not the downloader's doing.
    std::vector<std::string> fileRequests(const std::string& repositoryId) const {
        const std::string prefix = "/" + repositoryId + "/resolve/main/";
        std::vector<std::string> files;
        for (const std::string& path : requests()) {
            if (path.rfind(prefix, 0) != 0)
                continue;
            std::string file = path.substr(prefix.size());
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(std::move(file));
        }
        return files;
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        Answer found;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.path);
            if (request.path.find("/resolve/main/") != std::string::npos) {
                // A body on the redirect too: it must never end up in the file.
                response.set_content("redirecting", "application/octet-stream");
                std::string target = request.target;
                response.set_redirect("/storage" + target.replace(target.find("/resolve/main/"), 14, "/"));
                return;
            }
            const auto it = m_answers.find(request.path);
            if (it == m_answers.end()) {
                response.status = 404;
                response.set_content(R"({"error":"Entry not found"})", "application/json");
                return;
            }
            found = it->second;
        }
        response.status = found.status;
        if (found.endless) {
            response.set_chunked_content_provider(
                "application/octet-stream", [this, body = found.body](size_t, httplib::DataSink& sink) {
                    return !m_stopping && sink.write(body.data(), body.size());
                });
            return;
        }
        if (found.cut == Answer::Cut::None && found.pieces == 1) {
            response.set_content(found.body, "application/octet-stream");
            return;
        }
        response.set_content_provider(
            found.body.size(), "application/octet-stream",
            [this, found](size_t, size_t, httplib::DataSink& sink) { return send(found, sink); });
    }

    bool send(const Answer& answer, httplib::DataSink& sink) {
        const size_t end = answer.cut == Answer::Cut::None ? answer.body.size() : answer.bytesBeforeCut;
        const size_t piece = std::max<size_t>(1, end / answer.pieces);
        for (size_t offset = 0; offset < end; offset += piece) {
            if (offset > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sink.write(answer.body.data() + offset, std::min(piece, end - offset));
        }
        if (answer.cut == Answer::Cut::Drop)
            return false;
        while (answer.cut == Answer::Cut::Stall && !m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return answer.cut == Answer::Cut::None;
    }

    HttpTestServer m_server;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<std::string> m_requests;
};
