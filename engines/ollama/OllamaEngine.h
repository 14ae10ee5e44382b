#pragma once

#include "ChunkRequest.h"
#include "ollama/OllamaWire.h"
#include "TranslationStream.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <stop_token>

class QNetworkAccessManager;

// The client of a local Ollama server over HTTP: chat translation, model pull, reachability and
// the installed models. It lives on the main thread, where its streams and requests run too; any
// number of them may run at once. Streams start at their first pull. A consumer that stops
// iterating, or a stop requested on the token given, ends the transfer (the server sees the
// connection closed) and the stream without an error.
class OllamaEngine : public QObject {
    Q_OBJECT
public:
    using PullProgress = OllamaPullResponse;
    using OllamaModel = OllamaModelInfo;

    // The waits of the design; tests pass shorter ones.
    struct Timeouts {
        std::chrono::milliseconds chatIdle = std::chrono::seconds(300); // longest wait for more data
        std::chrono::milliseconds pullIdle = std::chrono::seconds(3600);
        std::chrono::milliseconds streamTotal = std::chrono::seconds(3600); // a whole chat or pull
        std::chrono::milliseconds reachability = std::chrono::seconds(2);
        std::chrono::milliseconds modelList = std::chrono::seconds(5);
    };

    // Plain HTTP on the IPv4 loopback address, port 11434.
    static QUrl ollamaBaseUrl();

    explicit OllamaEngine(QObject* parent = nullptr);
    // Use only for testing: another server and shorter waits.
    OllamaEngine(QUrl baseUrl, Timeouts timeouts, QObject* parent = nullptr);

    // Translates one chunk with the named model (/api/chat). Glossary terms go through the model
    // as placeholders; each element is the whole cleaned translation so far with the terms put
    // back. Fails with OllamaError: the status when it is not 200, an error object in the body,
    // or the transport failure; a body that ends without its "done" record is a dropped
    // connection.
    TranslationStream translate(ChunkRequest request, QString modelName, QString sourceLangCode,
                                QString targetLangCode, std::stop_token stop = {});

    // Pulls a model (/api/pull), yielding each progress record; ends after the "success" record.
    // Fails like translate; a body that ends without "success" is a dropped connection.
    QCoro::AsyncGenerator<PullProgress> pull(QString modelName, std::stop_token stop = {});

    // A chat's answer longer than this fails: a chunk's translation, reasoning included, is a few
    // thousand characters (the context holds 2048 tokens), and an answer that never ends must
    // neither grow without end nor cost ever more for each element.
    static constexpr qsizetype kMaxAnswerCharacters = 100'000;
    // The most of /api/tags that is read: tens of thousands of models.
    static constexpr qsizetype kMaxModelListBytes = 16 << 20;

    // The HTTP status that /api/tags answers with within the reachability wait, its body read up to
    // kMaxModelListBytes (a longer answer counts all the same: its size is the model list's
    // problem); 0 when nothing answers in time. Never fails.
    QCoro::Task<int> tagsStatus();
    // Whether tagsStatus is 200.
    QCoro::Task<bool> isRunning();
    // The installed models, in the server's order; empty for every failure, but an answer that
    // is not Ollama's (status 200 without a JSON object) or one past kMaxModelListBytes fails
    // with OllamaError, so that the user learns what answers on the port.
    QCoro::Task<QList<OllamaModel>> listModels();

    // Removes reasoning blocks ("<think>" to "</think>", and an unclosed one to the end) and
    // trims white space and line breaks at both ends.
    static QString cleanOllamaOutput(const QString& text);

    // cleanOllamaOutput of a text that arrives piece by piece, looking only at what arrived since
    // the last settled part: text() always equals cleanOllamaOutput of all pieces so far.
    class OutputCleaner {
    public:
        void append(QStringView piece);
        QString text() const;

    private:
        QString m_settled; // outside any block, no "<think>" in it
        // What is not settled yet: an open block (from its "<think>"), or an end that may begin
        // one ("<thi").
        QString m_pending;
        qsizetype m_closeFrom = 0; // where the open block's "</think>" may begin
    };

private:
    QUrl endpoint(const char* path) const;

    QUrl m_baseUrl;
    Timeouts m_timeouts;
    QNetworkAccessManager* m_network;
};
