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

    // Whether /api/tags answers 200 within the reachability wait. Never fails.
    QCoro::Task<bool> isRunning();
    // The installed models, in the server's order; empty for every failure.
    QCoro::Task<QList<OllamaModel>> listModels();

    // Removes reasoning blocks ("<think>" to "</think>", and an unclosed one to the end) and
    // trims white space and line breaks at both ends.
    static QString cleanOllamaOutput(const QString& text);

private:
    QUrl endpoint(const char* path) const;

    QUrl m_baseUrl;
    Timeouts m_timeouts;
    QNetworkAccessManager* m_network;
};
