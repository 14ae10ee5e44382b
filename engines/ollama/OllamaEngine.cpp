#include "ollama/OllamaEngine.h"

#include "GlossaryProtection.h"
#include "ollama/OllamaError.h"
#include "ollama/OllamaReply.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

constexpr int kContextLength = 2048;

QString systemMessage(const QString& sourceLang, const QString& sourceCode, const QString& targetLang,
                      const QString& targetCode) {
    // One-pass arg(): a "%1" inside a name is not substituted again.
    return QStringLiteral(
               "You are a professional %1 (%2) to %3 (%4) translator. Your goal is to accurately convey "
               "the meaning and nuances of the original %1 text while adhering to %3 grammar, "
               "vocabulary, and cultural sensitivities. Produce only the %3 translation, without any "
               "additional explanations or commentary. Preserve paragraph breaks.")
        .arg(sourceLang, sourceCode, targetLang, targetCode);
}

QString userMessage(const QString& sourceLang, const QString& targetLang, const QString& protectedText) {
    return QStringLiteral("Please translate the following %1 text into %2:\n\n%3")
        .arg(sourceLang, targetLang, protectedText);
}

QNetworkRequest jsonPost(const QUrl& url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

struct StreamWaits {
    std::chrono::milliseconds idle;
    std::chrono::milliseconds total;
};

// The lines of a streamed POST's body. Fails with the status when it is not 200 (and the server's
// message, when the body starts with one), else with the transport failure; ends quietly once stop
// is requested.
QCoro::AsyncGenerator<QByteArray> bodyLines(QPointer<QNetworkAccessManager> network, QNetworkRequest request,
                                            QByteArray body, StreamWaits waits, std::stop_token stop) {
    if (stop.stop_requested())
        co_return;
    if (!network)
        throw OllamaError::transportError(QNetworkReply::OperationCanceledError,
                                          QStringLiteral("The Ollama client has shut down."));
    OllamaReply reply([&] { return network->post(request, body); }, waits.idle, waits.total, stop);
    bool recognised = false;
    while (true) {
        if (stop.stop_requested())
            co_return;
        const int status = reply.status();
        if (status != 0 && status != 200) {
            // Ollama says why in an error object, {"error": "..."}, as the body's first line.
            std::optional<QByteArray> first;
            while (!(first = reply.takeLine()) && !reply.isFinished())
                co_await reply.activity();
            if (stop.stop_requested())
                co_return;
            throw OllamaError::httpError(status, first ? ollamaErrorMessage(*first) : std::nullopt);
        }
        // A reply that is not HTTP has no status to wait for.
        if (status == 200 || reply.isFinished()) {
            while (std::optional<QByteArray> line = reply.takeLine()) {
                // Every line Ollama writes is a JSON object: a first line that is not is another
                // server's answer, such as a web page.
                if (!recognised && !line->trimmed().isEmpty()) {
                    if (!isJsonObject(*line))
                        throw OllamaError::notOllama(request.url());
                    recognised = true;
                }
                co_yield *line;
                if (stop.stop_requested())
                    co_return;
            }
        }
        if (reply.isFinished())
            break;
        co_await reply.activity();
    }
    reply.throwIfTransportFailed();
}

// A line that is not a record of its stream is skipped, unless it is an error object: then the
// server has given up (a missing model, a crash), and ending quietly would pass for success.
void throwIfErrorObject(const QByteArray& line) {
    if (const std::optional<QString> message = ollamaErrorMessage(line))
        throw OllamaError::serverError(*message);
}

// A body that ends before its closing record was cut off: the answer is not whole.
OllamaError cutShort() {
    return OllamaError::transportError(QNetworkReply::RemoteHostClosedError,
                                       QStringLiteral("Ollama closed the connection before the answer was complete."));
}

// `expectsText`: the chunk holds more than white space, so an answer without text is a failure.
TranslationStream chatStream(QPointer<QNetworkAccessManager> network, QNetworkRequest request,
                             QByteArray body, QString modelName, bool expectsText, Glossary sortedGlossary,
                             StreamWaits waits, std::stop_token stop) {
    OllamaEngine::OutputCleaner cleaner;
    qsizetype received = 0;
    bool yielded = false;
    QCORO_FOREACH(const QByteArray& line, bodyLines(network, request, body, waits, stop)) {
        const std::optional<OllamaChatResponse> response = OllamaChatResponse::fromJson(line);
        if (!response) {
            throwIfErrorObject(line);
            continue;
        }
        received += response->message.content.size();
        if (received > OllamaEngine::kMaxAnswerCharacters)
            throw OllamaError::answerTooLong(OllamaEngine::kMaxAnswerCharacters);
        cleaner.append(response->message.content);
        const QString cleaned = cleaner.text();
        if (!cleaned.isEmpty()) {
            yielded = true;
            co_yield restoreGlossaryTerms(cleaned, sortedGlossary);
        }
        if (response->done) {
            if (!yielded && expectsText && !stop.stop_requested())
                throw OllamaError::noText(modelName);
            co_return;
        }
    }
    if (!stop.stop_requested())
        throw cutShort();
}

QCoro::AsyncGenerator<OllamaEngine::PullProgress> pullStream(QPointer<QNetworkAccessManager> network,
                                                             QNetworkRequest request, QByteArray body,
                                                             StreamWaits waits, std::stop_token stop) {
    QCORO_FOREACH(const QByteArray& line, bodyLines(network, request, body, waits, stop)) {
        std::optional<OllamaPullResponse> progress = OllamaPullResponse::fromJson(line);
        if (!progress) {
            throwIfErrorObject(line);
            continue;
        }
        co_yield *progress;
        if (progress->status == u"success")
            co_return;
    }
    if (!stop.stop_requested())
        throw cutShort();
}

struct ShortAnswer {
    int status = 0;
    QByteArray body;
    bool tooLarge = false; // past kMaxModelListBytes: the rest was not read
};

// Runs a short GET to its end, or until its body is past kMaxModelListBytes; nothing when the
// client is gone or the transfer failed.
QCoro::Task<std::optional<ShortAnswer>> fetch(QPointer<QNetworkAccessManager> network, QUrl url,
                                              std::chrono::milliseconds timeout) {
    if (!network)
        co_return std::nullopt;
    QNetworkRequest request(url);
    // The bytes as sent, so the bound is on what arrives: Qt refuses a compressed body that
    // expands past 10 MiB (a long model list compresses that well) with no sign of what it was.
    request.setRawHeader("Accept-Encoding", "identity");
    OllamaReply reply([&] { return network->get(request); }, timeout, std::nullopt, std::stop_token());
    ShortAnswer answer;
    while (true) {
        answer.body += reply.readAll();
        if (answer.body.size() > OllamaEngine::kMaxModelListBytes) {
            answer.tooLarge = true;
            answer.body.clear();
            break;
        }
        if (reply.isFinished())
            break;
        co_await reply.activity();
    }
    if (!answer.tooLarge && reply.hasTransportFailure())
        co_return std::nullopt;
    answer.status = reply.status();
    co_return answer;
}

struct DecodedTags {
    std::optional<OllamaTagsResponse> tags;
    bool isObject = true;
};

DecodedTags decodeTags(const QByteArray& body) {
    DecodedTags decoded{OllamaTagsResponse::fromJson(body)};
    // Only a body that is not the list is read again, to tell a JSON object from anything else.
    if (!decoded.tags)
        decoded.isObject = isJsonObject(body);
    return decoded;
}

} // namespace

QUrl OllamaEngine::ollamaBaseUrl() {
    static const QUrl url(QStringLiteral("http://127.0.0.1:11434"));
    return url;
}

OllamaEngine::OllamaEngine(QObject* parent)
    : OllamaEngine(ollamaBaseUrl(), Timeouts(), parent) {}

OllamaEngine::OllamaEngine(QUrl baseUrl, Timeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_timeouts(timeouts)
    , m_network(new QNetworkAccessManager(this)) {}

QUrl OllamaEngine::endpoint(const char* path) const {
    QUrl url = m_baseUrl;
    url.setPath(QLatin1StringView(path));
    return url;
}

TranslationStream OllamaEngine::translate(ChunkRequest request, QString modelName, QString sourceLangCode,
                                          QString targetLangCode, std::stop_token stop) {
    // One sorted copy serves protection and restoration, so an index names one entry both ways.
    Glossary sortedGlossary = sortGlossaryByLongestSource(request.glossary);
    const QString protectedText = protectGlossaryTerms(request.text, sortedGlossary);
    const OllamaChatRequest chat{
        modelName,
        {{QStringLiteral("system"),
          systemMessage(request.sourceLang, sourceLangCode, request.targetLang, targetLangCode)},
         {QStringLiteral("user"), userMessage(request.sourceLang, request.targetLang, protectedText)}},
        true,
        {request.temperatureOverride.value_or(kDefaultTemperature), kContextLength},
    };
    return chatStream(m_network, jsonPost(endpoint("/api/chat")), chat.toJson(), modelName,
                      !request.text.trimmed().isEmpty(), std::move(sortedGlossary),
                      {m_timeouts.chatIdle, m_timeouts.streamTotal}, std::move(stop));
}

QCoro::AsyncGenerator<OllamaEngine::PullProgress> OllamaEngine::pull(QString modelName,
                                                                     std::stop_token stop) {
    return pullStream(m_network, jsonPost(endpoint("/api/pull")), OllamaPullRequest{modelName, true}.toJson(),
                      {m_timeouts.pullIdle, m_timeouts.streamTotal}, std::move(stop));
}

QCoro::Task<int> OllamaEngine::tagsStatus() {
    const std::optional<ShortAnswer> answer =
        co_await fetch(m_network, endpoint("/api/tags"), m_timeouts.reachability);
    co_return answer ? answer->status : 0;
}

QCoro::Task<bool> OllamaEngine::isRunning() { co_return co_await tagsStatus() == 200; }

QCoro::Task<QList<OllamaEngine::OllamaModel>> OllamaEngine::listModels() {
    const std::optional<ShortAnswer> answer =
        co_await fetch(m_network, endpoint("/api/tags"), m_timeouts.modelList);
    if (!answer)
        co_return {};
    if (answer->tooLarge)
        throw OllamaError::modelListTooLarge(kMaxModelListBytes);
    // Tens of thousands of models take a good part of a second to decode: not on the main thread.
    const DecodedTags decoded = co_await QtConcurrent::run(decodeTags, answer->body);
    // Ollama answers JSON: a page that is not is another server's.
    if (answer->status == 200 && !decoded.isObject)
        throw OllamaError::notOllama(m_baseUrl);
    // The status is not examined further: an error status with a body that decodes still lists.
    co_return decoded.tags ? decoded.tags->models : QList<OllamaModel>();
}

namespace {

const QString kOpenBlock = QStringLiteral("<think>");
const QString kCloseBlock = QStringLiteral("</think>");

} // namespace

QString OllamaEngine::cleanOllamaOutput(const QString& text) {
    OutputCleaner cleaner;
    cleaner.append(text);
    return cleaner.text();
}

void OllamaEngine::OutputCleaner::append(QStringView piece) {
    m_pending += piece;
    while (true) {
        if (m_pending.startsWith(kOpenBlock)) {
            const qsizetype close = m_pending.indexOf(kCloseBlock, std::max(kOpenBlock.size(), m_closeFrom));
            if (close < 0) {
                // Only a "</think>" that runs on into the next piece is still to be found.
                m_closeFrom = m_pending.size() - kCloseBlock.size() + 1;
                return;
            }
            m_pending.remove(0, close + kCloseBlock.size());
            m_closeFrom = 0;
            // The removal may join a new "<think>" across its edge.
            const qsizetype back = std::min(m_settled.size(), kOpenBlock.size() - 1);
            m_pending.prepend(QStringView(m_settled).last(back));
            m_settled.chop(back);
            continue;
        }
        const qsizetype start = m_pending.indexOf(kOpenBlock);
        if (start >= 0) {
            m_settled += QStringView(m_pending).first(start);
            m_pending.remove(0, start);
            continue;
        }
        // Settled but for an end that may begin a "<think>".
        qsizetype kept = std::min(m_pending.size(), kOpenBlock.size() - 1);
        while (kept > 0 && !m_pending.endsWith(QStringView(kOpenBlock).first(kept)))
            --kept;
        m_settled += QStringView(m_pending).first(m_pending.size() - kept);
        m_pending.remove(0, m_pending.size() - kept);
        return;
    }
}

QString OllamaEngine::OutputCleaner::text() const {
    // An unclosed block hides everything after it.
    if (m_pending.isEmpty() || m_pending.startsWith(kOpenBlock))
        return m_settled.trimmed();
    return (m_settled + m_pending).trimmed();
}
