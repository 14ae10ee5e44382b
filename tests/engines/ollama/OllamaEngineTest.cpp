/*
 * Drives OllamaEngine over real HTTP against a loopback server that plays scripted answers, and
 * checks what the engine sends, yields and reports as failure. A test registers a Script for an
 * endpoint, starts the server, then runs the engine's stream through drain() or failureOf() inside
 * awaitTask(), which turns elements and error into plain values to compare. The server answers on
 * its own threads, so the requests it records are locked and its closed flag is atomic. The output
 * cleaner and the line splitter are also tested directly, without a server, the cleaner against a
 * simple reference version.
 */
#include "ollama/OllamaEngine.h"
#include "ollama/OllamaError.h"

#include "AwaitTask.h"
#include "HttpTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// What a scripted endpoint writes: each piece is one write on the wire (one HTTP chunk), after
// `delay`. `dropAtEnd` closes the connection without ending the body.
struct Script {
    int status = 200;
    std::vector<std::string> writes;
    std::chrono::milliseconds delay = 0ms;
    bool dropAtEnd = false;
    // Needs at least one write: only a failed write leaves the loop in play().
    bool endless = false; // the writes go out again and again until the client goes away
    std::string contentType = "application/x-ndjson";
};

// Builds one record of a chat answer. JSON escapes a line feed inside the content, so the only raw
// one is the terminator added here, and a record stays on one line whatever its text.
std::string chatLine(const std::string& content, bool done = false) {
    QJsonObject message{{"role", "assistant"}, {"content", QString::fromStdString(content)}};
    return QJsonDocument(QJsonObject{{"message", message}, {"done", done}})
               .toJson(QJsonDocument::Compact)
               .toStdString() +
           "\n";
}

// A loopback Ollama that plays one script per endpoint and records what it was sent.
class ScriptedOllama {
public:
    void serve(const std::string& path, Script script) {
        // The script is captured by value here and again for the content provider, because the
        // provider runs after this handler has returned.
        const auto handler = [this, script](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            response.status = script.status;
            response.set_chunked_content_provider(
                script.contentType,
                [this, script](size_t, httplib::DataSink& sink) { return play(script, sink); });
        };
        // Registered for both methods, so the same call serves the chat and pull endpoints, which
        // are posted to, and the model list, which is fetched.
        m_server.server().Post(path, handler);
        m_server.server().Get(path, handler);
    }

    void start() { m_server.start(); }
    QUrl url() const { return m_server.url(); }
    bool clientClosed() const { return m_clientClosed; }
    httplib::Request lastRequest() {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock. At least one request must have arrived, as back() on
        // an empty vector is undefined.
        return m_requests.back();
    }

private:
    // The return value decides how the body ends for the client: false breaks the connection off,
    // while done() followed by true sends the closing chunk that marks the body as whole.
    bool play(const Script& script, httplib::DataSink& sink) {
        do {
            for (const std::string& piece : script.writes) {
                std::this_thread::sleep_for(script.delay);
                // A failed write is the only sign the server gets that the client has gone, so
                // clientClosed() can turn true only when a further piece is due.
                if (!sink.write(piece.data(), piece.size())) {
                    m_clientClosed = true;
                    return false;
                }
            }
        } while (script.endless);
        if (script.dropAtEnd) {
            // Closing in the same moment as the last write can let Qt take the close for the end
            // of the body; after a short pause it is a plain drop.
            std::this_thread::sleep_for(script.delay);
            return false;
        }
        sink.done();
        return true;
    }

    HttpTestServer m_server;
    std::mutex m_mutex;
    std::vector<httplib::Request> m_requests;
    std::atomic<bool> m_clientClosed = false;
};

// Short enough that a hanging test ends soon, yet long enough for the endless answers to hit their
// size limits first. A time-out would be reported as Transport, where those tests expect
// Unexpected.
OllamaEngine::Timeouts shortTimeouts() {
    OllamaEngine::Timeouts timeouts;
    timeouts.chatIdle = 2s;
    timeouts.pullIdle = 2s;
    timeouts.streamTotal = 10s;
    timeouts.reachability = 1s;
    timeouts.modelList = 2s;
    return timeouts;
}

// A port where nothing listens: bound once, then released.
QUrl deadUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
}

// Both members can be filled: elements that arrived before a failure are kept beside the error,
// and several tests check the two together.
template <typename T> struct Outcome {
    QList<T> items;
    std::optional<OllamaError> error;
};

// Takes the generator by value, so the coroutine owns it while it suspends. Only OllamaError
// becomes part of the outcome; another exception leaves through the task and fails the test.
template <typename T> QCoro::Task<Outcome<T>> drain(QCoro::AsyncGenerator<T> stream) {
    Outcome<T> outcome;
    try {
        QCORO_FOREACH(const T& item, stream) {
            outcome.items.append(item);
        }
    } catch (const OllamaError& error) {
        outcome.error = error;
    }
    co_return outcome;
}

// The stream's failure, keeping none of its elements (an endless stream's would fill memory).
template <typename T> QCoro::Task<std::optional<OllamaError>> failureOf(QCoro::AsyncGenerator<T> stream) {
    try {
        QCORO_FOREACH(const T& item, stream) {
            Q_UNUSED(item);
        }
    } catch (const OllamaError& error) {
        co_return error;
    }
    co_return std::nullopt;
}

// Takes the first element, then drops the stream.
QCoro::Task<QString> firstElement(TranslationStream stream) {
    // Returning from inside the loop leaves the generator unfinished, and it is destroyed along
    // with this coroutine. That is how a consumer losing interest is played.
    QCORO_FOREACH(const QString& item, stream) {
        co_return item;
    }
    co_return QString();
}

class OllamaChat : public testing::Test {
protected:
    // Serves, starts and asks in one go, so a test calls it once. The outcome is complete before
    // the local engine is destroyed. The braces of the default request hold the text, the two
    // languages, the glossary and the temperature, the last two left empty.
    Outcome<QString> translate(Script script,
                               ChunkRequest request = {"Merhaba", "Turkish", "English", {}, {}}) {
        m_ollama.serve("/api/chat", std::move(script));
        m_ollama.start();
        OllamaEngine engine(m_ollama.url(), shortTimeouts());
        return awaitTask(drain(engine.translate(request, "llama3", "tr", "en")));
    }

    ScriptedOllama m_ollama;
};

TEST_F(OllamaChat, SendsTheSpecifiedRequest) {
    const ChunkRequest request{"Ayşe geldi.", "Turkish", "English", {{"Ayşe", "Aisha"}}, 0.7f};
    translate({.writes = {chatLine("Aisha came.", true)}}, request);

    const httplib::Request sent = m_ollama.lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/chat");
    EXPECT_EQ(sent.get_header_value("Content-Type"), "application/json");
    const QByteArray body = QByteArray::fromStdString(sent.body);
    // Line feeds inside the messages are escaped, so a raw one could come only from indented JSON.
    EXPECT_FALSE(body.contains('\n')) << "compact JSON";
    // Checked on the raw bytes, because the spelling of the number matters: 0.7f widened to double
    // is about 0.699999988, and the request has to say 0.7 instead.
    EXPECT_TRUE(body.contains("\"temperature\":0.7")) << body.constData();
    EXPECT_FALSE(body.contains("0.69999")) << body.constData();

    const QJsonObject json = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(json["model"].toString(), "llama3");
    EXPECT_EQ(json["stream"], true);
    EXPECT_EQ(json["options"]["num_ctx"].toInt(), 2048);
    const QJsonArray messages = json["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]["role"].toString(), "system");
    EXPECT_EQ(
        messages[0]["content"].toString(),
        "You are a professional Turkish (tr) to English (en) translator. Your goal is to accurately convey "
        "the meaning and nuances of the original Turkish text while adhering to English grammar, vocabulary, "
        "and cultural sensitivities. Produce only the English translation, without any additional "
        "explanations or commentary. Preserve paragraph breaks.");
    EXPECT_EQ(messages[1]["role"].toString(), "user");
    // The glossary term is gone from the text that is sent: a numbered placeholder takes the place
    // of the name, to be swapped for its translation when the answer comes back.
    EXPECT_EQ(messages[1]["content"].toString(),
              QString::fromUtf8("Please translate the following Turkish text into English:\n\n⟦G0⟧ geldi."));
}

TEST_F(OllamaChat, DefaultTemperatureIsShortest) {
    translate({.writes = {chatLine("Hello", true)}});
    const QByteArray body = QByteArray::fromStdString(m_ollama.lastRequest().body);
    // The closing brace belongs to the check: it proves that the digits stop after 0.2, where a
    // widened float would go on as 0.200000003.
    EXPECT_TRUE(body.contains("\"temperature\":0.2}")) << body.constData();
}

TEST_F(OllamaChat, ElementsAreWholeCleanedSnapshotsWithTermsRestored) {
    const ChunkRequest request{"Ayşe geldi.", "Turkish", "English", {{"Ayşe", "Aisha"}}, {}};
    // The placeholder arrives split over two lines; the first line reaches the client in two
    // writes; malformed and foreign lines are skipped.
    const std::string first = chatLine("  ⟦G");
    const Outcome<QString> outcome =
        translate({.writes = {first.substr(0, 10), first.substr(10), "not json\n", "\n",
                              "{\"message\":{\"role\":\"assistant\",\"content\":\"x\"}}\n",
                              "{\"message\":{\"role\":\"assistant\",\"content\":7},\"done\":false}\n",
                              chatLine("0⟧ came"), chatLine(".", true)},
                   .delay = 5ms},
                  request);
    ASSERT_FALSE(outcome.error) << outcome.error->what();
    // Seven lines give three elements. The first is trimmed and shows the unfinished placeholder
    // as it stands; once the text reads "⟦G0⟧ came" the placeholder is whole and becomes the
    // term's translation; the last adds the full stop. The record without a "done" key and the one
    // whose content is a number add nothing.
    EXPECT_EQ(outcome.items, (QStringList{"⟦G", "Aisha came", "Aisha came."}));
}

TEST_F(OllamaChat, ThinkBlockHidesTextUntilItCloses) {
    const Outcome<QString> outcome =
        translate({.writes = {chatLine("<think>Let me"), chatLine(" see</think>"), chatLine("\nHello"),
                              chatLine(" world", true)}});
    ASSERT_FALSE(outcome.error);
    // The first two lines clean to an empty text and so yield no element. The line feed after the
    // block is trimmed away.
    EXPECT_EQ(outcome.items, (QStringList{"Hello", "Hello world"}));
}

TEST_F(OllamaChat, DoneLineEndsTheStreamWithItsContent) {
    const Outcome<QString> outcome =
        translate({.writes = {chatLine("Hel"), chatLine("lo", true), chatLine(" again")}});
    ASSERT_FALSE(outcome.error);
    // The content of the done line still counts, and the line after it is ignored, or a third
    // element "Hello again" would follow.
    EXPECT_EQ(outcome.items, (QStringList{"Hel", "Hello"}));
}

// A whole answer without text (reasoning and white space alone) has not translated the chunk.
TEST_F(OllamaChat, AnAnswerWithoutTextIsAFailure) {
    const Outcome<QString> outcome =
        translate({.writes = {chatLine("<think>Hmm</think>"), chatLine(" \n"), chatLine("", true)}});
    ASSERT_TRUE(outcome.error);
    // The done line did arrive, so this is an Unexpected answer and not the Transport failure of a
    // body that breaks off.
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::Unexpected);
    EXPECT_EQ(outcome.error->description(), "The model \"llama3\" returned no text. Try again, or choose another model.");
    EXPECT_TRUE(outcome.items.isEmpty());
}

// The counterpart of the test before: the chunk itself is only white space, so an empty answer
// loses nothing and must not fail.
TEST_F(OllamaChat, WhiteSpaceMayComeBackWithoutText) {
    const Outcome<QString> outcome = translate({.writes = {chatLine("", true)}}, {" \n", "Turkish", "English", {}, {}});
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.items.isEmpty());
}

// The server went away mid-answer: a translation cut short must not pass for a whole one.
TEST_F(OllamaChat, BodyWithoutDoneIsADroppedConnection) {
    const Outcome<QString> outcome = translate({.writes = {chatLine("Hel"), chatLine("lo")}});
    ASSERT_TRUE(outcome.error);
    // The HTTP body ends properly here; what is missing is a record with "done" set to true. The
    // elements given so far stay with the consumer, so the error alone tells that they are
    // incomplete.
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::Transport);
    EXPECT_EQ(outcome.items, (QStringList{"Hel", "Hello"}));
}

TEST_F(OllamaChat, ErrorStatusFailsWithTheStatus) {
    // The body is a valid, finished answer on purpose: the status has to win over it, and none of
    // its text may come out as an element.
    const Outcome<QString> outcome = translate({.status = 404, .writes = {chatLine("ignored", true)}});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::HttpStatus);
    EXPECT_EQ(outcome.error->description(), "Ollama returned HTTP 404.");
    EXPECT_TRUE(outcome.items.isEmpty());
}

TEST_F(OllamaChat, ErrorObjectFailsWithTheServersMessage) {
    const Outcome<QString> outcome =
        translate({.writes = {chatLine("Hel"), "{\"error\":\"model runner has unexpectedly stopped\"}\n"}});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::ServerMessage);
    EXPECT_TRUE(outcome.error->description().contains("model runner has unexpectedly stopped"));
    // Text sent before the error object has already been yielded and is not taken back.
    EXPECT_EQ(outcome.items, QStringList{"Hel"});
}

TEST_F(OllamaChat, DroppedConnectionIsATransportFailure) {
    // The last write is half a record. It must not turn into an element, and the delay keeps the
    // drop apart from the write before it.
    const Outcome<QString> outcome =
        translate({.writes = {chatLine("Hel"), "{\"message\":"}, .delay = 50ms, .dropAtEnd = true});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::Transport);
    EXPECT_EQ(outcome.items, QStringList{"Hel"});
}

// Both waits end in a time-out, not in a cancellation: silence longer than the idle wait, and a
// transfer that keeps going for longer than the whole-transfer wait.
TEST_F(OllamaChat, WaitsRunOutAsTimeOuts) {
    m_ollama.serve("/api/chat", {.writes = std::vector<std::string>(40, chatLine("word ")), .delay = 50ms});
    m_ollama.serve("/api/pull", {.writes = {"{\"status\":\"pulling\"}\n"}, .delay = 600ms});
    m_ollama.start();
    OllamaEngine::Timeouts timeouts = shortTimeouts();
    // The pull's first write comes after 600 ms, so the idle wait of 200 ms runs out before the
    // total of 400 ms. The chat writes every 50 ms, well within its idle wait of 2 s, but needs 2
    // s for its 40 lines, so there the total wait ends it.
    timeouts.pullIdle = 200ms;
    timeouts.streamTotal = 400ms;
    OllamaEngine engine(m_ollama.url(), timeouts);

    const Outcome<QString> chat =
        awaitTask(drain(engine.translate({"Merhaba", "Turkish", "English", {}, {}}, "m", "tr", "en")));
    const Outcome<OllamaEngine::PullProgress> pull = awaitTask(drain(engine.pull("m")));
    for (const std::optional<OllamaError>& error : {chat.error, pull.error}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), OllamaError::Kind::Transport);
        EXPECT_EQ(error->networkError(), QNetworkReply::TimeoutError);
        EXPECT_EQ(error->description(), "The request timed out.");
    }
    // Elements did arrive, which shows that the chat was cut off while it was flowing and not for
    // silence.
    EXPECT_FALSE(chat.items.isEmpty());
}

TEST_F(OllamaChat, NoServerIsATransportFailure) {
    OllamaEngine engine(deadUrl(), shortTimeouts());
    const Outcome<QString> outcome =
        awaitTask(drain(engine.translate({"Merhaba", "Turkish", "English", {}, {}}, "m", "tr", "en")));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::Transport);
    EXPECT_EQ(outcome.error->networkError(), QNetworkReply::ConnectionRefusedError);
}

// Long rather than endless: 250 lines at 20 ms take about 5 s, less than the 10 s total wait, so a
// time-out cannot be what closes the connection. No line is marked done, so the engine has no
// reason of its own to finish early.
std::vector<std::string> endlessLines() {
    return std::vector<std::string>(250, chatLine("word "));
}

TEST_F(OllamaChat, ConsumerThatStopsClosesTheConnection) {
    m_ollama.serve("/api/chat", {.writes = endlessLines(), .delay = 20ms});
    m_ollama.start();
    OllamaEngine engine(m_ollama.url(), shortTimeouts());
    EXPECT_EQ(
        awaitTask(firstElement(engine.translate({"Merhaba", "Turkish", "English", {}, {}}, "m", "tr", "en"))),
        "word");
    // The server learns of the close at a later write, so the flag has to be waited for.
    EXPECT_TRUE(waitUntil([this] { return m_ollama.clientClosed(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(m_ollama.clientClosed());
}

TEST_F(OllamaChat, StopWhileWaitingEndsWithoutErrorAndClosesTheConnection) {
    m_ollama.serve("/api/chat", {.writes = endlessLines(), .delay = 20ms});
    m_ollama.start();
    OllamaEngine engine(m_ollama.url(), shortTimeouts());
    std::stop_source stop;
    // Whether the answer has begun by then or not, the stream ends quietly.
    QTimer::singleShot(150ms, [&stop] { stop.request_stop(); });
    const Outcome<QString> outcome = awaitTask(drain(
        engine.translate({"Merhaba", "Turkish", "English", {}, {}}, "m", "tr", "en", stop.get_token())));
    // Without the stop, an answer that ends before its done line would be a Transport error; a
    // requested stop must be told apart from that. Fewer than 250 elements shows that the stream
    // did not simply run out.
    EXPECT_FALSE(outcome.error);
    EXPECT_LT(outcome.items.size(), 250);
    EXPECT_TRUE(waitUntil([this] { return m_ollama.clientClosed(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(m_ollama.clientClosed());
}

struct CleanCase {
    const char* name;
    QString raw;
    QString cleaned;
};

class CleanOllamaOutput : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanOllamaOutput, RemovesReasoningAndTrims) {
    EXPECT_EQ(OllamaEngine::cleanOllamaOutput(GetParam().raw), GetParam().cleaned);
}

// Tags match exactly, and a closing tag counts only after an opening one: in "</think><think>x"
// the first tag stays and the open block hides the x. In the last case, removing the inner block
// joins "<thi" and "nk>" into a new opening tag, which then hides the rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanOllamaOutput,
    testing::Values(CleanCase{"Plain", "  Hello\n", "Hello"},
                    CleanCase{"ClosedBlocks", "<think>a</think>Hello <think>b</think>world", "Hello world"},
                    CleanCase{"UnclosedBlockHidesTheRest", "Hello <think>still thinking", "Hello"},
                    CleanCase{"CloseWithoutOpenStays", "a</think>b", "a</think>b"},
                    CleanCase{"CloseMustFollowTheOpen", "</think><think>x", "</think>"},
                    CleanCase{"CaseSensitive", "<THINK>x</THINK>", "<THINK>x</THINK>"},
                    CleanCase{"BlockJoinedAcrossARemoval", "<thi<think>x</think>nk>hidden", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The cleaning as it was first written, over the whole text at once: the cleaner that looks only
// at what is new must give the same text after every piece.
QString cleanedWhole(QString text) {
    const QString open = "<think>";
    const QString close = "</think>";
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            break;
        // Searched from behind the opening tag, so a closing tag that stands earlier in the text
        // cannot end the block.
        const qsizetype end = text.indexOf(close, start + open.size());
        // An unclosed block hides everything after it, since its end may still be on the way.
        if (end < 0) {
            text.truncate(start);
            break;
        }
        text.remove(start, end + close.size() - start);
        // A cut can join the text on both sides into a new opening tag, which would begin at most
        // 6 characters before the cut, one less than the tag's 7. For "<thi<think>x</think>nk>"
        // the cut is at 4, so the search resumes at 0 and finds the joined tag; resuming at 4
        // would miss it.
        from = std::max<qsizetype>(0, start - open.size() + 1);
    }
    return text.trimmed();
}

TEST(OllamaOutputCleaner, GivesTheWholeTextsCleaningAfterEveryPiece) {
    // Whole tags, halves that can join into tags and single characters, so that random texts often
    // hold nested, broken and rejoined blocks.
    const QStringList tokens{"<think>", "</think>", "<thi", "nk>", "</thi", "k>",
                             "<",       "/",        ">",    "a",   " ",     "\n"};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::uint32_t state = 7;
    const auto random = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        // Unsigned arithmetic wraps at 32 bits, as this kind of generator needs. Its lowest bits
        // repeat quickly, so they are shifted out before the remainder is taken, which lies from 0
        // to below - 1.
        return (state >> 8) % below;
    };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Draws 0 to 13 tokens. An empty text skips the loop below and is checked only by the last
        // assertion of the round.
        for (std::uint32_t n = random(14); n > 0; --n)
            text += tokens[random(tokens.size())];
        OllamaEngine::OutputCleaner cleaner;
        qsizetype at = 0;
        while (at < text.size()) {
            // Pieces are 1 to 9 characters long, cut off at the end of the text, so tags of 7 and
            // 8 characters arrive both split and whole.
            const qsizetype length = std::min<qsizetype>(text.size() - at, 1 + random(9));
            cleaner.append(QStringView(text).sliced(at, length));
            at += length;
            // The reference cleans the prefix from scratch each time, so a cleaner that remembers
            // too little shows up at the very piece where it goes wrong.
            ASSERT_EQ(cleaner.text(), cleanedWhole(text.first(at))) << text.toStdString() << " up to " << at;
        }
        ASSERT_EQ(OllamaEngine::cleanOllamaOutput(text), cleanedWhole(text)) << text.toStdString();
    }
}

struct LinesCase {
    const char* name;
    std::vector<QByteArray> pieces;
    // Whether the end of the body is announced. Only then may the splitter hand out a last line
    // that has no line feed.
    bool ended;
    QList<QByteArray> lines;
    // When set, `lines` holds what was taken before the failure.
    bool tooLong = false;
};

class NdjsonLinesTable : public testing::TestWithParam<LinesCase> {};

TEST_P(NdjsonLinesTable, SplitsAtLineFeedsWithinTheBound) {
    NdjsonLines splitter;
    QList<QByteArray> lines;
    try {
        for (const QByteArray& piece : GetParam().pieces) {
            splitter.append(piece);
            // One piece may complete several lines or none, so the splitter is emptied after every
            // append.
            while (std::optional<QByteArray> line = splitter.next())
                lines.append(*line);
        }
        if (GetParam().ended) {
            if (std::optional<QByteArray> line = splitter.rest())
                lines.append(*line);
        }
        // Reached only when nothing was thrown. Together with its counterpart in the handler it
        // makes a missing failure show up as well as an unwanted one.
        EXPECT_FALSE(GetParam().tooLong);
    } catch (const OllamaError& error) {
        EXPECT_TRUE(GetParam().tooLong);
        EXPECT_EQ(error.kind(), OllamaError::Kind::Unexpected);
        EXPECT_EQ(error.description(), "Ollama's answer has a line longer than 1 MiB.");
    }
    EXPECT_EQ(lines, GetParam().lines);
}

// Exactly at the limit, so a single further byte is too much.
const QByteArray kLongestLine(NdjsonLines::kMaxLineBytes, 'a');

// The first case shows that a carriage return before the line feed is dropped and that an empty
// line is kept. The line feed does not count towards the limit. A line fails as soon as it is too
// long, without waiting for its end, which keeps the buffer bounded; lines completed in earlier
// pieces have been handed out by then.
INSTANTIATE_TEST_SUITE_P(
    Cases, NdjsonLinesTable,
    testing::Values(
        LinesCase{
            "SplitAnywhere", {"{\"a\"", ":1}\r\n{", "}\n\n", "tail"}, true, {"{\"a\":1}", "{}", "", "tail"}},
        LinesCase{"NoLastLineBeforeTheEnd", {"{}\n{"}, false, {"{}"}},
        LinesCase{"NothingAfterAFinalLineFeed", {"{}\n"}, true, {"{}"}},
        LinesCase{"LongestLineTaken",
                  {kLongestLine.first(10), kLongestLine.sliced(10) + "\n"},
                  true,
                  {kLongestLine}},
        LinesCase{"LongerLineFailsBeforeItEnds", {"{}\n", kLongestLine, "a"}, false, {"{}"}, true},
        LinesCase{"LongerLineFailsInOnePiece", {kLongestLine + "a\n{}\n"}, true, {}, true},
        LinesCase{
            "LongerLastLineFails", {"{}\n" + kLongestLine.first(10), kLongestLine}, true, {"{}"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

class OllamaPull : public testing::Test {
protected:
    Outcome<OllamaEngine::PullProgress> pull(Script script) {
        m_ollama.serve("/api/pull", std::move(script));
        m_ollama.start();
        OllamaEngine engine(m_ollama.url(), shortTimeouts());
        return awaitTask(drain(engine.pull("qwen3:8b")));
    }

    static QStringList statuses(const Outcome<OllamaEngine::PullProgress>& outcome) {
        QStringList out;
        for (const auto& progress : outcome.items)
            out.append(progress.status);
        return out;
    }

    ScriptedOllama m_ollama;
};

TEST_F(OllamaPull, YieldsRecordsUntilSuccess) {
    const Outcome<OllamaEngine::PullProgress> outcome =
        pull({.writes = {"{\"status\":\"pulling manifest\"}\n",
                         "{\"status\":\"downloading\",\"completed\":10,\"total\":5000000000}\n",
                         "{\"status\":\"Success\"}\n", "{\"completed\":3}\n", "{\"status\":\"success\"}\n",
                         "{\"status\":\"after the end\"}\n"}});
    ASSERT_FALSE(outcome.error);
    // The end is the exact word "success": the capitalised one is passed on as an ordinary record.
    // The record without a status is skipped, and nothing after the end is read.
    EXPECT_EQ(statuses(outcome), (QStringList{"pulling manifest", "downloading", "Success", "success"}));
    // Counts that the server did not send stay unset, which differs from a count of 0.
    EXPECT_FALSE(outcome.items[0].completed || outcome.items[0].total);
    EXPECT_EQ(outcome.items[1].completed, 10);
    // Larger than 32 bits can hold, so a narrower field would show here.
    EXPECT_EQ(outcome.items[1].total, 5000000000);

    const QJsonObject sent =
        QJsonDocument::fromJson(QByteArray::fromStdString(m_ollama.lastRequest().body)).object();
    // Compares the whole object, so an extra key in the request fails the test too.
    EXPECT_EQ(sent, (QJsonObject{{"name", "qwen3:8b"}, {"stream", true}}));
}

TEST_F(OllamaPull, ErrorStatusFails) {
    // The body claims success, yet the status decides.
    const Outcome<OllamaEngine::PullProgress> outcome =
        pull({.status = 500, .writes = {"{\"status\":\"success\"}\n"}});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->description(), "Ollama returned HTTP 500.");
}

TEST_F(OllamaPull, ErrorObjectFailsRatherThanEndingQuietly) {
    const Outcome<OllamaEngine::PullProgress> outcome =
        pull({.writes = {"{\"status\":\"pulling manifest\"}\n",
                         "{\"error\":\"pull model manifest: file does not exist\"}\n"}});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::ServerMessage);
    EXPECT_TRUE(outcome.error->description().contains("file does not exist"));
}

TEST_F(OllamaPull, ABodyThatEndsWithoutSuccessFails) {
    const Outcome<OllamaEngine::PullProgress> outcome =
        pull({.writes = {"{\"status\":\"pulling manifest\"}\n", "{\"status\":\"downloading\"}\n"}});
    ASSERT_TRUE(outcome.error);
    // The body ends cleanly, but without a "success" record the download cannot be taken as
    // complete.
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::Transport);
    EXPECT_EQ(statuses(outcome), (QStringList{"pulling manifest", "downloading"}));
}

TEST(OllamaPullWithoutServer, FailsWithTheTransportError) {
    OllamaEngine engine(deadUrl(), shortTimeouts());
    const Outcome<OllamaEngine::PullProgress> outcome = awaitTask(drain(engine.pull("m")));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), OllamaError::Kind::Transport);
}

struct UnexpectedCase {
    const char* name;
    std::string endpoint; // "/api/chat", "/api/pull" or "/api/tags"
    Script script;
    QString message; // "{server}" stands for the server's host:port
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Otherwise the parameter would be printed as raw bytes.
void PrintTo(const UnexpectedCase& unexpected, std::ostream* out) {
    *out << unexpected.name;
}

class UnexpectedAnswers : public testing::TestWithParam<UnexpectedCase> {};

// Whatever answers on the port, each exchange ends with its message, in bounded time and memory.
TEST_P(UnexpectedAnswers, EndWithTheirMessage) {
    const UnexpectedCase& c = GetParam();
    ScriptedOllama ollama;
    ollama.serve(c.endpoint, c.script);
    ollama.start();
    OllamaEngine engine(ollama.url(), shortTimeouts());
    std::optional<OllamaError> error;
    // Chat and pull fail through their streams, whose elements are thrown away. The model list is
    // a single task, so its exception is caught here directly.
    if (c.endpoint == "/api/chat") {
        error = awaitTask(
            failureOf(engine.translate({"Merhaba", "Turkish", "English", {}, {}}, "m", "tr", "en")));
    } else if (c.endpoint == "/api/pull") {
        error = awaitTask(failureOf(engine.pull("m")));
    } else {
        try {
            awaitTask(engine.listModels());
        } catch (const OllamaError& failure) {
            error = failure;
        }
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), OllamaError::Kind::Unexpected);
    // The port is known only once the server runs, so the placeholder in the table's message is
    // filled in here.
    EXPECT_EQ(error->description().toStdString(),
              QString(c.message)
                  .replace("{server}", QStringLiteral("127.0.0.1:%1").arg(ollama.url().port()))
                  .toStdString());
}

// Sent with the default status of 200, so the status alone cannot give the stranger away.
const Script kWebPage{.writes = {"<!DOCTYPE html>\n", "<html><body>It works!</body></html>\n"},
                      .contentType = "text/html"};
// Each write is 64 KiB without a line feed: 16 of them make 1 MiB, and the next one is past the
// limit.
const Script kEndlessLine{.writes = {std::string(64 << 10, 'a')}, .endless = true};
const QString kNotOllama = "Something other than Ollama answers at {server}.";
const QString kLineTooLong = "Ollama's answer has a line longer than 1 MiB.";

// The endless records are each far below the line limit, so only the limit on the whole answer can
// stop them: at 1000 characters apiece, the 101st goes past 100000. The endless model list passes
// 16 MiB with its 257th write of 64 KiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnexpectedAnswers,
    testing::Values(UnexpectedCase{"ChatWebPage", "/api/chat", kWebPage, kNotOllama},
                    UnexpectedCase{"PullWebPage", "/api/pull", kWebPage, kNotOllama},
                    UnexpectedCase{"TagsWebPage", "/api/tags", kWebPage, kNotOllama},
                    UnexpectedCase{"ChatEndlessLine", "/api/chat", kEndlessLine, kLineTooLong},
                    UnexpectedCase{"PullEndlessLine", "/api/pull", kEndlessLine, kLineTooLong},
                    UnexpectedCase{"ChatEndlessRecords",
                                   "/api/chat",
                                   {.writes = {chatLine(std::string(1000, 'w'))}, .endless = true},
                                   "Ollama's answer ran past 100000 characters without ending."},
                    UnexpectedCase{"TagsEndless",
                                   "/api/tags",
                                   {.writes = {std::string(64 << 10, ' ')}, .endless = true},
                                   "Ollama's model list is larger than 16 MiB."}),
    [](const auto& info) { return std::string(info.param.name); });

// The status of whatever answers in time, and 0 for no answer; running means 200.
TEST(OllamaReachability, TellsTheStatusOfAnAnswerInTime) {
    {
        OllamaEngine engine(deadUrl(), shortTimeouts());
        EXPECT_EQ(awaitTask(engine.tagsStatus()), 0);
        EXPECT_FALSE(awaitTask(engine.isRunning()));
        // An absent server gives an empty list here and no exception, unlike a web page on the
        // port, which makes listModels() throw.
        EXPECT_TRUE(awaitTask(engine.listModels()).isEmpty());
    }
    struct Case {
        Script script;
        int status;
    };
    const std::vector<Case> cases{
        {{.writes = {"{\"models\":[]}"}}, 200},
        {{.status = 500, .writes = {"{\"models\":[]}"}}, 500},
        // Slower than the reachability wait (1 s here, 2 s in the product).
        {{.writes = {"{\"models\":[]}"}, .delay = 2s}, 0},
        // An answer past the size bound is not read to its end, but it is an answer.
        {{.writes = {std::string(64 << 10, ' ')}, .endless = true}, 200},
    };
    for (const Case& c : cases) {
        ScriptedOllama ollama;
        ollama.serve("/api/tags", c.script);
        ollama.start();
        OllamaEngine engine(ollama.url(), shortTimeouts());
        EXPECT_EQ(awaitTask(engine.tagsStatus()), c.status) << c.script.status;
        // Any status counts as an answer, but only 200 counts as running, so the server with 500
        // is reachable and still not running.
        EXPECT_EQ(awaitTask(engine.isRunning()), c.status == 200) << c.script.status;
    }
}

// 100,000 models, 12 MB: the list is read whole, also from a server that would compress it.
TEST(OllamaReachability, ALongModelListIsReadWhole) {
    // The text stays below the 16 MiB limit that the endless list above runs into. It is declared
    // before the server, whose handler refers to it, so it is destroyed after the server.
    std::string body = R"({"models":[)";
    for (int i = 0; i < 100'000; ++i)
        body += (i ? "," : "") + std::string(R"({"name":"model-)") + std::to_string(i) +
                R"(:latest","size":4920000000,"details":{"parameter_size":"8.0B","family":"llama"}})";
    body += "]}";
    HttpTestServer http;
    http.server().Get("/api/tags", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    http.start();
    OllamaEngine::Timeouts unhurried = shortTimeouts(); // a loaded machine serves 12 MB slowly
    // Both waits are raised because the test makes both calls, and each has its own.
    unhurried.reachability = unhurried.modelList = 60s;
    OllamaEngine engine(http.url(), unhurried);
    EXPECT_TRUE(awaitTask(engine.isRunning()));
    const QList<OllamaEngine::OllamaModel> models = awaitTask(engine.listModels());
    ASSERT_EQ(models.size(), 100'000);
    // The last entry proves that the tail of the list arrived, not just the right count.
    EXPECT_EQ(models.last().name, "model-99999:latest");
}

struct TagsCase {
    const char* name;
    int status;
    std::string body;
    QStringList expected; // name:size:parameterSize (or "-" when absent)
};

class OllamaModelList : public testing::TestWithParam<TagsCase> {};

// The table expects lists only: an undecodable answer has to come back as an empty list, and an
// exception would fail the test.
TEST_P(OllamaModelList, DecodesTheTags) {
    ScriptedOllama ollama;
    ollama.serve("/api/tags", {.status = GetParam().status, .writes = {GetParam().body}});
    ollama.start();
    OllamaEngine engine(ollama.url(), shortTimeouts());
    QStringList listed;
    for (const OllamaEngine::OllamaModel& model : awaitTask(engine.listModels()))
        listed.append(QStringLiteral("%1:%2:%3")
                          .arg(model.name)
                          .arg(model.size)
                          .arg(model.parameterSize.value_or("-")));
    EXPECT_EQ(listed, GetParam().expected);
}

// One bad entry empties the whole list: in "MissingSizeEmptiesTheList" the sound entry "a" is
// dropped along with "b". Missing details or a missing parameter size are fine and show as "-".
// The status is not looked at when the body decodes, and a body under status 500 that is not JSON
// gives an empty list, whereas the web page with status 200 is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, OllamaModelList,
    testing::Values(
        TagsCase{
            "OrderAndDuplicatesKept",
            200,
            R"({"models":[{"name":"b","size":2,"details":{"parameter_size":"8B"}},{"name":"a","size":1},)"
            R"({"name":"b","size":2,"details":{"family":"x"}}]})",
            {"b:2:8B", "a:1:-", "b:2:-"}},
        TagsCase{"EmptyModels", 200, R"({"models":[]})", {}},
        TagsCase{"MissingSizeEmptiesTheList", 200, R"({"models":[{"name":"a","size":1},{"name":"b"}]})", {}},
        TagsCase{"FractionalSizeEmptiesTheList", 200, R"({"models":[{"name":"a","size":1.5}]})", {}},
        TagsCase{
            "WrongDetailsTypeEmptiesTheList", 200, R"({"models":[{"name":"a","size":1,"details":3}]})", {}},
        TagsCase{"LargeSizeExact",
                 200,
                 R"({"models":[{"name":"big","size":40000000001}]})",
                 {"big:40000000001:-"}},
        TagsCase{"ErrorStatusStillDecodes", 500, R"({"models":[{"name":"a","size":1}]})", {"a:1:-"}},
        TagsCase{"ErrorStatusNotJson", 500, "<html>", {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
