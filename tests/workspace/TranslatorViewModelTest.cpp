/*
 * Exercises `TranslatorViewModel` from the chosen engine to the recorded history entry, mostly
 * against a local HTTP server that imitates Ollama. A run splits the source into chunks, streams
 * the answers into the target text and writes an entry when it succeeds; the tests interrupt that
 * path by cancelling, dropping connections, editing or changing the choice. Other tests cover
 * stored settings, engine restoration, pulls and autosave. The tests share QSettings and the data
 * folder, which the fixture clears before it builds each view model.
 */
#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "DataPaths.h"
#include "DescribedError.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "HttpTestServer.h"
#include "Logging.h"
#include "model/FixtureModels.h"
#include "model/LlmModelRuntime.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"
#include "model/ScriptedModelRuntime.h"
#include "Paragraphs.h"
#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A scripted Ollama server: it "translates" the text after the user message's blank line into
// "<text>" in two streamed lines, and lists one model.
class FakeOllama {
public:
    // The switches and the counter are atomic because the server's handlers use them on their own
    // threads while the test sets and reads them.
    std::atomic<int> chatRequests = 0;
    std::atomic<int> chatStatus = 200;
    std::atomic<bool> dropChat = false;
    std::atomic<int> tagsStatus = 200;
    std::atomic<bool> listsNoModel = false;
    std::atomic<int> lineDelayMs = 0;
    std::atomic<bool> answersNothing = false; // a whole answer without any text
    std::atomic<bool> mergesParagraphs = false; // answers with one paragraph, as a model may

    FakeOllama() {
        // The routes are registered before `start`, so no request can arrive while a handler is
        // still missing.
        auto& server = m_http.server();
        server.Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
            // Setting this to 503 makes the server look unavailable to the view model, although
            // the connection itself works and a body is still sent.
            res.status = tagsStatus;
            res.set_content(listsNoModel ? R"({"models":[]})"
                                         : R"({"models":[{"name":"aya:8b","size":5000,"details":{"parameter_size":"8B"}}]})",
                            "application/json");
        });
        server.Post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the status and drop switches are looked at, so failed attempts are
            // included and the tests can count retries.
            ++chatRequests;
            res.status = chatStatus;
            if (chatStatus != 200)
                return;
            const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            const QString user = body["messages"].toArray().at(1).toObject()["content"].toString();
            // Section 1 to the end drops what stands before the first blank line and keeps later
            // blank lines: "Instruction\n\nBir.\n\nİki." leaves "Bir.\n\nİki.".
            QString asked = user.section(QStringLiteral("\n\n"), 1);
            if (mergesParagraphs)
                asked.replace(QStringLiteral("\n\n"), QStringLiteral(" "));
            const std::string text = asked.toStdString();
            if (dropChat) {
                // The answer stops short of its announced length, as when the model crashes mid-answer.
                res.set_content_provider(1000, "application/x-ndjson", [](size_t, size_t, httplib::DataSink& sink) {
                    sink.write("{", 1);
                    return false;
                });
                return;
            }
            // The text is captured by value because the provider runs after this handler has
            // returned, when its local variables no longer exist.
            res.set_chunked_content_provider("application/x-ndjson", [this, text](size_t, httplib::DataSink& sink) {
                const auto line = [&](const std::string& content, bool done) {
                    QJsonObject message{{"role", "assistant"}, {"content", QString::fromStdString(content)}};
                    const QByteArray json =
                        QJsonDocument(QJsonObject{{"message", message}, {"done", done}}).toJson(QJsonDocument::Compact) + "\n";
                    sink.write(json.constData(), json.size());
                    // The pause follows the line, so the first words stay visible on their own for
                    // this long before the closing line arrives. Tests that act during a stream
                    // rely on that gap.
                    std::this_thread::sleep_for(std::chrono::milliseconds(lineDelayMs.load()));
                };
                if (answersNothing) {
                    // A single space is sent instead of nothing at all, so an answer of white
                    // space has to count as having no text.
                    line(" ", false);
                    line("", true);
                } else {
                    // "Hello." arrives as "<Hello." and then ">", so the closing bracket tells a
                    // finished chunk from a partial one.
                    line("<" + text, false);
                    line(">", true);
                }
                sink.done();
                return true;
            });
        });
        server.Post("/api/pull", [](const httplib::Request& req, httplib::Response& res) {
            // The model's name, found in the request body, selects the behaviour: "slow",
            // "refused", "broken", or a normal pull for other names.
            if (QByteArray::fromStdString(req.body).contains("slow")) {
                // Twenty counts a tenth of a second apart, then success.
                res.set_chunked_content_provider("application/x-ndjson", [](size_t, httplib::DataSink& sink) {
                    for (int step = 1; step <= 20; ++step) {
                        const std::string line = "{\"status\":\"pulling\",\"completed\":" + std::to_string(step) +
                                                 ",\"total\":20}\n";
                        // A failed write means the client has gone, as after a cancelled pull, and
                        // ends the stream instead of sleeping through the remaining steps.
                        if (!sink.write(line.data(), line.size()))
                            return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    // 21 is the length of the line in bytes, with its newline.
                    sink.write("{\"status\":\"success\"}\n", 21);
                    sink.done();
                    return true;
                });
                return;
            }
            if (QByteArray::fromStdString(req.body).contains("refused")) {
                res.status = 500;
                res.set_content("{\"error\":\"pull model manifest: file does not exist\"}", "application/json");
                return;
            }
            // A broken pull begins with status 200 and reports its error in a later line, so the
            // client has to look for errors inside the stream and not just at the status.
            const bool broken = QByteArray::fromStdString(req.body).contains("broken");
            res.set_content(broken ? "{\"status\":\"pulling\"}\n{\"error\":\"pull model manifest: file does not exist\"}\n"
                                   : "{\"status\":\"pulling\",\"completed\":5,\"total\":10}\n"
                                     "{\"status\":\"pulling\"}\n{\"status\":\"success\"}\n",
                            "application/x-ndjson");
        });
        m_http.start();
    }
    QUrl url() const { return m_http.url(QString()); }

private:
    // Declared after the switches and so destroyed before them, as its handlers read them.
    HttpTestServer m_http;
};

// Shortens the view model's timers so that tests need not sit through real delays. The waits in
// the tests are chosen against these values: 100 ms, for example, leaves ample time for the 30 ms
// autosave pause.
TranslatorViewModel::Options fastOptions(const QUrl& ollama) {
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = ollama;
    options.preferredLanguages = {QStringLiteral("en-US")};
    options.timings.ollamaRetryDelay = 20ms;
    options.timings.ollamaProbeDelay = 20ms;
    options.timings.enginePollInterval = 10ms;
    options.timings.activateAfterLaunch = 10ms;
    options.timings.autoSaveDelay = 30ms;
    return options;
}

class TranslatorViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored languages, the last used model and history entries would otherwise carry over
        // from one test to the next.
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
        vm = std::make_unique<TranslatorViewModel>(&engine, &history, &glossary, fastOptions(ollama.url()));
    }

    // Runs until the view model's run ends.
    void waitUntilIdle() { waitUntilIdle(vm.get()); }
    static void waitUntilIdle(TranslatorViewModel* model) {
        // The model is passed as a parameter, not captured: parameters are copied into the
        // coroutine's frame, whereas captures would belong to the lambda object. `awaitTask` keeps
        // events running, so the translation can progress.
        awaitTask([](TranslatorViewModel* runner) -> QCoro::Task<> {
            while (runner->isTranslating())
                co_await sleepFor(5ms, {});
        }(model));
    }

    // Runs until the model's run has streamed its first words.
    static void waitUntilStreaming(TranslatorViewModel* model) {
        awaitTask([](TranslatorViewModel* runner) -> QCoro::Task<> {
            // Text that is already in the target ends the wait at once, so this has to follow a
            // start that has emptied it.
            while (runner->targetText().isEmpty())
                co_await sleepFor(5ms, {});
        }(model));
    }

    FakeOllama ollama;
    ModelEngine engine{std::make_shared<ScriptedModelRuntime>()};
    HistoryStore history;
    GlossaryStore glossary;
    // Last in the list, so it is destroyed before the engine, the stores and the server that it
    // uses.
    std::unique_ptr<TranslatorViewModel> vm;
};

TEST_F(TranslatorViewModelTest, InitialiserTakesTheSystemLanguageAndWritesBothKeys) {
    EXPECT_EQ(vm->sourceLang(), "en-US");
    EXPECT_EQ(vm->targetLang(), "tr");
    EXPECT_EQ(QSettings().value("lastUsedSourceLang").toString(), "en-US");
    EXPECT_EQ(QSettings().value("lastUsedTargetLang").toString(), "tr");

    // "en-GB" with "en" share a base language, so the target gives way to "tr"; "de" with "de"
    // turns to "en" for the same reason. "sv" is not a table code, so the source falls back to the
    // system's "en-US" while the stored "fr" is kept.
    const struct {
        const char *storedSource, *storedTarget, *source, *target;
    } cases[] = {{"en-GB", "en", "en-GB", "tr"}, {"de", "de", "de", "en"}, {"sv", "fr", "en-US", "fr"}};
    for (const auto& c : cases) {
        QSettings().setValue("lastUsedSourceLang", c.storedSource);
        QSettings().setValue("lastUsedTargetLang", c.storedTarget);
        // The stored codes are read during construction, so each case needs a view model of its
        // own.
        TranslatorViewModel restored(&engine, &history, &glossary, fastOptions(ollama.url()));
        EXPECT_EQ(restored.sourceLang(), c.source) << c.storedSource;
        EXPECT_EQ(restored.targetLang(), c.target) << c.storedTarget;
    }
}

TEST_F(TranslatorViewModelTest, UnchangedValuesAreNotAnnouncedButProgressAlwaysIs) {
    QSignalSpy errors(vm.get(), &TranslatorViewModel::lastErrorChanged);
    QSignalSpy progress(vm.get(), &TranslatorViewModel::translationProgressChanged);
    vm->setLastError(QStringLiteral("x"));
    vm->setLastError(QStringLiteral("x"));
    vm->setTranslationProgress(ChunkProgress{1, 2});
    vm->setTranslationProgress(ChunkProgress{1, 2});
    EXPECT_EQ(errors.count(), 1);
    // Two equal progress values give two signals, whereas two equal errors give one.
    EXPECT_EQ(progress.count(), 2);
}

TEST_F(TranslatorViewModelTest, ThreeChunksStreamThroughOllamaAndAreRecorded) {
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    // With 600 characters each, the paragraphs are sent as three separate chunks instead of being
    // joined into one request.
    const QString a(600, QLatin1Char('a')), b(600, QLatin1Char('b')), c(600, QLatin1Char('c'));
    vm->setSourceText(a + "\n\n" + b + "\n\n" + c);
    QList<std::optional<ChunkProgress>> seen;
    QObject::connect(vm.get(), &TranslatorViewModel::translationProgressChanged,
                     [&] { seen.append(vm->translationProgress()); });

    vm->startTranslation();
    waitUntilIdle();

    EXPECT_EQ(vm->lastError(), std::nullopt);
    EXPECT_EQ(vm->targetText(), "<" + a + ">\n\n<" + b + ">\n\n<" + c + ">");
    // The start is announced twice as 0 of 3, then the finished chunks, and the end clears the
    // progress twice. The repeats appear because progress is signalled even when its value is
    // unchanged.
    const QList<std::optional<ChunkProgress>> expected = {
        ChunkProgress{0, 3}, ChunkProgress{0, 3}, ChunkProgress{1, 3}, ChunkProgress{2, 3}, std::nullopt, std::nullopt};
    EXPECT_EQ(seen, expected);
    ASSERT_TRUE(vm->currentEntryId());
    EXPECT_EQ(history.loadEntry(*vm->currentEntryId()).target, vm->targetText());
    // The "ollama:" prefix marks the engine in the record, so a model from the server can be told
    // from an on-device one.
    EXPECT_EQ(history.loadEntry(*vm->currentEntryId()).manifest.modelName, "ollama:aya:8b");
}

TEST_F(TranslatorViewModelTest, AParagraphCutForLengthComesBackAsOneParagraph) {
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    // The sentence has 43 characters with its space, so 40 of them, trimmed, make 1719, which is
    // more than one request takes.
    const QString prose = QStringLiteral("The boat went on slowly over the calm sea. ").repeated(40).trimmed();
    // 21 characters repeated 125 times make 2625 without a single space, so the cutter has no word
    // boundary to use.
    const QString japanese = QStringLiteral("夕暮れの涼しさの中で私たちは海を眺めていた").repeated(125);
    vm->setSourceText(prose + "\n\n" + japanese + "\n\nThe end.");
    vm->startTranslation();
    waitUntilIdle();

    EXPECT_EQ(vm->lastError(), std::nullopt);
    EXPECT_EQ(ollama.chatRequests, 6); // the prose in two pieces, the Japanese in three, the end
    const QStringList paragraphs = Paragraphs::split(vm->targetText());
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_EQ(QString(paragraphs[0]).remove(u'<').remove(u'>'), prose); // joined by the space at the cut
    // Cut where no space stood, its English pieces still read as words apart.
    EXPECT_EQ(paragraphs[1].count(QStringLiteral("> <")), 2);
    // The text contains no spaces of its own, so removing them takes away just those added at the
    // two joints.
    EXPECT_EQ(QString(paragraphs[1]).remove(u'<').remove(u'>').remove(u' '), japanese);
    EXPECT_EQ(paragraphs[2], "<The end.>");
}

TEST_F(TranslatorViewModelTest, ParagraphsAModelMergedAreAskedForOneByOne) {
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    ollama.mergesParagraphs = true;
    vm->setSourceText(QStringLiteral("Bir.\n\nİki.\n\nÜç."));
    vm->startTranslation();
    waitUntilIdle();
    EXPECT_EQ(vm->targetText(), "<Bir.>\n\n<İki.>\n\n<Üç.>");
    // The three short paragraphs first go out as one request. Its answer has one paragraph instead
    // of three, so they are asked for again one at a time: 1 + 3 = 4.
    EXPECT_EQ(ollama.chatRequests, 4);
}

TEST_F(TranslatorViewModelTest, CancelKeepsTheStreamedTextAndRecordsNothing) {
    // An entry is open when the run starts: its complete text must survive edits of the partial one.
    const QString open = history.createEntry("Kaynak", "Complete", "Turkish", "tr", "English", "en", "m", std::nullopt, {});
    vm->setCurrentEntryId(open);
    vm->setTargetText(QStringLiteral("Complete"));
    // Leaves 300 ms between the two lines of the answer, which is when the cancel is made.
    ollama.lineDelayMs = 300;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Hello there."));
    vm->startTranslation();
    // The entry is closed as soon as the run starts, before any words arrive, so the partial text
    // is never tied to it.
    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
    waitUntilStreaming(vm.get());
    vm->cancelTranslation();
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_EQ(vm->targetText(), "<Hello there.");
    // Longer than the server's pause, so the closing ">" would have been added by now if the
    // cancelled stream still had access to the text.
    awaitTask(sleepFor(400ms, {}));
    EXPECT_EQ(vm->targetText(), "<Hello there.");
    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
    EXPECT_EQ(vm->lastError(), std::nullopt);
    // The single item is the entry created at the top of the test.
    EXPECT_EQ(history.items().size(), 1);

    vm->setTargetText(QStringLiteral("<Hello there. edited"));
    // With no entry open, the scheduled save has nowhere to go, and the older entry must keep its
    // complete text.
    vm->scheduleAutoSave();
    awaitTask(sleepFor(100ms, {}));
    EXPECT_EQ(history.loadEntry(open).target, "Complete");
}

TEST_F(TranslatorViewModelTest, TheEntryHoldsWhatTheRunTranslatedNotWhatTheEditorHoldsAtItsEnd) {
    ollama.lineDelayMs = 200;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceLang(QStringLiteral("en"));
    vm->setTargetLang(QStringLiteral("es"));
    // The glossary is stored under the pair that the run is about to use, so it belongs to the
    // run's input.
    glossary.setEntries(QStringLiteral("en-es"), {{QStringLiteral("Ana"), QStringLiteral("Anita")}});
    vm->setSourceText(QStringLiteral("Hello."));
    vm->startTranslation();
    waitUntilStreaming(vm.get());
    // A document comes in, another pair is picked and the glossary changes while the run streams.
    vm->setSourceText(QStringLiteral("Der nächste Abschnitt."));
    vm->setSourceFilename(QStringLiteral("next.docx"));
    vm->setSourceLang(QStringLiteral("de"));
    vm->setTargetLang(QStringLiteral("fr"));
    glossary.setEntries(QStringLiteral("en-es"), {});
    waitUntilIdle();

    ASSERT_TRUE(vm->currentEntryId());
    const HistoryStore::Entry entry = history.loadEntry(*vm->currentEntryId());
    // Source text, language pair, file name and glossary are fixed when the run starts. Reading
    // them from the editor at the end would pair "<Hello.>" with the German text.
    EXPECT_EQ(entry.source, "Hello.");
    EXPECT_EQ(entry.target, "<Hello.>");
    EXPECT_EQ(entry.manifest.sourceCode, "en");
    EXPECT_EQ(entry.manifest.targetCode, "es");
    EXPECT_EQ(entry.manifest.sourceFilename, std::nullopt);
    // The term was removed during the stream, but the record keeps the glossary that the run had
    // been given.
    EXPECT_EQ(entry.manifest.glossary.size(), 1);
}

TEST_F(TranslatorViewModelTest, ASecondStartDuringARunIsRefused) {
    ollama.lineDelayMs = 100;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Hello."));
    vm->startTranslation();
    // The first run is still in progress, so this call must neither send a request nor disturb the
    // run's state or its entry.
    vm->startTranslation();
    waitUntilIdle();
    EXPECT_EQ(ollama.chatRequests, 1);
    EXPECT_EQ(vm->targetText(), "<Hello.>");
    EXPECT_EQ(history.items().size(), 1);
    EXPECT_TRUE(vm->currentEntryId());
}

TEST_F(TranslatorViewModelTest, NoEntryOpensWhileARunStreamsAndTheRunsWordsReachNoOtherEntry) {
    const QString poem =
        history.createEntry("Un viejo poema", "TRADUCCIÓN FINAL", "Spanish", "es", "English", "en", "m", std::nullopt, {});
    ollama.lineDelayMs = 300;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Hello world."));
    vm->startTranslation();
    waitUntilStreaming(vm.get());
    // Opening an entry would put its text where the run is streaming, so the view model throws and
    // leaves the editor as it was.
    EXPECT_THROW(awaitTask(vm->openHistoryEntry(poem)), DescribedError);
    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
    EXPECT_EQ(vm->sourceText(), "Hello world.");
    // Typing into the target while the run streams into it is refused: the next words would replace it.
    vm->editTargetText(QStringLiteral("mine"));
    EXPECT_EQ(vm->targetText(), "<Hello world.");

    vm->cancelTranslation();
    // The kind of edit that was refused a moment ago is accepted now that no run is writing to the
    // target.
    vm->editTargetText(QStringLiteral("<Hello world. edited"));
    EXPECT_EQ(vm->targetText(), "<Hello world. edited");
    // Gives the autosave time to fire; as no entry is open, the poem must stay unchanged.
    awaitTask(sleepFor(100ms, {}));
    EXPECT_EQ(history.loadEntry(poem).target, "TRADUCCIÓN FINAL");

    // With the run over, the entry opens and the user's edits go into it.
    awaitTask(vm->openHistoryEntry(poem));
    EXPECT_EQ(vm->targetText(), "TRADUCCIÓN FINAL");
    vm->editTargetText(QStringLiteral("TRADUCCIÓN FINAL."));
    // Closing the entry straight after the edit must still send the waiting text to the poem, not
    // drop it with the selection.
    vm->setCurrentEntryId(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return history.loadEntry(poem).target == "TRADUCCIÓN FINAL."; }));
}

TEST_F(TranslatorViewModelTest, CancelFreesTheOnDeviceModelForTheNextRunAtOnce) {
    installFixtureModel(QStringLiteral("llama-q4g64"), QStringLiteral("tiny/llama"), 200);
    // Uses the real on-device runtime, since the test is about a generation letting go of the
    // model in time for the next one.
    ModelEngine onDevice(std::make_shared<LlmModelRuntime>());
    TranslatorViewModel runner(&onDevice, &history, &glossary, fastOptions(ollama.url()));
    awaitTask(runner.loadMLXModel(QStringLiteral("tiny/llama")));
    runner.setSourceText(QStringLiteral("Merhaba dünya."));
    runner.startTranslation();
    runner.cancelTranslation(); // the generation is still reading its prompt
    // No events are processed between the three calls, so the second run starts while the
    // cancelled generation may still be winding down. It has to succeed without a "busy" error.
    runner.startTranslation();
    waitUntilIdle(&runner);
    EXPECT_EQ(runner.lastError(), std::nullopt);
    EXPECT_TRUE(runner.currentEntryId());
}

TEST_F(TranslatorViewModelTest, QuittingDuringAnOnDeviceGenerationStopsIt) {
    auto runtime = std::make_shared<ScriptedModelRuntime>();
    auto gate = std::make_shared<Gate>(); // never opened: the generation would wait there for ever
    runtime->setScript({.pieces = {"Hello", " world"}, .pauseAfterPieces = 1, .pauseGate = gate});
    auto onDevice = std::make_unique<ModelEngine>(runtime);
    auto runner = std::make_unique<TranslatorViewModel>(onDevice.get(), &history, &glossary, fastOptions(ollama.url()));
    // An empty folder is enough here, because the scripted runtime reads no files.
    QDir().mkpath(ModelsFolder::modelDirectory(QStringLiteral("org/a")));
    awaitTask(runner->loadMLXModel(QStringLiteral("org/a")));
    runner->setSourceText(QStringLiteral("Merhaba"));
    runner->startTranslation();
    waitUntilStreaming(runner.get());

    GateWatchdog watchdog(*gate);
    // The view model goes first because it points to the engine. Both have to be destroyed while
    // the generation is still held at the gate.
    runner.reset();
    onDevice.reset();
    EXPECT_FALSE(watchdog.dismiss());
}

TEST_F(TranslatorViewModelTest, DroppedConnectionIsRetriedTwiceThenTheAnsweringServerIsBlamedOnTheModel) {
    ollama.dropChat = true;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Hello."));
    QSignalSpy retrying(vm.get(), &TranslatorViewModel::isRetryingChanged);
    vm->startTranslation();
    waitUntilIdle();
    // One first attempt and two retries.
    EXPECT_EQ(ollama.chatRequests, 3);
    EXPECT_GE(retrying.count(), 2);
    // The server still answers its model list with 200, so the view model concludes that the model
    // failed and not the connection.
    EXPECT_EQ(vm->lastError(), QStringLiteral("The model \"aya:8b\" dropped the connection. It may be too large for "
                                              "available memory. Try a smaller model."));
    EXPECT_FALSE(vm->ollamaConnectionLost());
    EXPECT_FALSE(vm->isRetrying());
}

TEST_F(TranslatorViewModelTest, DroppedConnectionWithTheServerGoneRaisesConnectionLost) {
    ollama.dropChat = true;
    // The connection drops and the model list fails as well, so the server itself is taken to be
    // gone. There is then no retry, and the connection flag is raised in place of an error text.
    ollama.tagsStatus = 503;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Hello."));
    vm->startTranslation();
    waitUntilIdle();
    EXPECT_EQ(ollama.chatRequests, 1);
    EXPECT_TRUE(vm->ollamaConnectionLost());
    EXPECT_EQ(vm->lastError(), std::nullopt);
}

TEST_F(TranslatorViewModelTest, CancelDuringTheRetryWaitSendsNothingMore) {
    ollama.dropChat = true;
    TranslatorViewModel::Options options = fastOptions(ollama.url());
    // A delay of ten seconds makes sure that the cancel falls inside the wait before the first
    // retry.
    options.timings.ollamaRetryDelay = 10s;
    TranslatorViewModel slow(&engine, &history, &glossary, options);
    slow.selectOllamaModel(QStringLiteral("aya:8b"));
    slow.setSourceText(QStringLiteral("Hello."));
    slow.startTranslation();
    awaitTask([](FakeOllama* server) -> QCoro::Task<> {
        while (server->chatRequests < 1)
            co_await sleepFor(5ms, {});
        // The request has reached the server by now; the extra time lets the dropped connection be
        // noticed and the retry wait begin.
        co_await sleepFor(100ms, {});
    }(&ollama));
    slow.cancelTranslation();
    awaitTask(sleepFor(200ms, {}));
    // The wait itself must be cancellable: the count stays at the first attempt.
    EXPECT_EQ(ollama.chatRequests, 1);
    EXPECT_FALSE(slow.isTranslating());
    EXPECT_EQ(slow.lastError(), std::nullopt);
}

TEST_F(TranslatorViewModelTest, AnHttpErrorIsShownWithoutRetry) {
    ollama.chatStatus = 500;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Hello."));
    vm->startTranslation();
    waitUntilIdle();
    // A status of 500 is an answer from the server, unlike a dropped connection, so it is reported
    // at once.
    EXPECT_EQ(ollama.chatRequests, 1);
    EXPECT_EQ(vm->lastError(), QStringLiteral("Ollama returned HTTP 500."));
    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
}

TEST_F(TranslatorViewModelTest, AnMLXRunWithoutAModelSaysSo) {
    // No engine has been chosen, and the view model then takes the on-device path, where no model
    // is loaded.
    vm->setSourceText(QStringLiteral("Hello."));
    vm->startTranslation();
    waitUntilIdle();
    EXPECT_EQ(vm->lastError(), QString::fromUtf8("Engine is not ready — load a model first"));
    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
}

// A model that ends its answer without any text has not translated the chunk: the run fails
// with a message and records nothing, whichever engine ran it.
TEST_F(TranslatorViewModelTest, AnAnswerWithoutTextFailsTheRunAndRecordsNothing) {
    ollama.answersNothing = true;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Hello."));
    vm->startTranslation();
    waitUntilIdle();
    // An empty answer is not treated like a lost connection, so the request is not repeated.
    EXPECT_EQ(ollama.chatRequests, 1);
    EXPECT_EQ(vm->lastError(), "The model \"aya:8b\" returned no text. Try again, or choose another model.");

    auto runtime = std::make_shared<ScriptedModelRuntime>();
    // The turn marker and the unclosed thinking block are both left out of the translation, so
    // although three pieces arrive, no text remains.
    runtime->setScript({.pieces = {"<start_of_turn>model\n", "<think>", "Hmm, a greeting."}});
    ModelEngine onDevice(runtime);
    TranslatorViewModel runner(&onDevice, &history, &glossary, fastOptions(ollama.url()));
    QDir().mkpath(ModelsFolder::modelDirectory(QStringLiteral("org/a")));
    awaitTask(runner.loadMLXModel(QStringLiteral("org/a")));
    runner.setSourceText(QStringLiteral("Merhaba."));
    runner.startTranslation();
    waitUntilIdle(&runner);
    EXPECT_EQ(runner.lastError(), "The model \"org/a\" returned no text. Try again, or choose another model.");

    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
    EXPECT_EQ(runner.currentEntryId(), std::nullopt);
    EXPECT_TRUE(history.items().isEmpty());
}

// Weights damaged to NaN, on the real runtime: the reason reaches the window, and nothing is
// recorded.
TEST_F(TranslatorViewModelTest, AnOnDeviceModelWithDamagedWeightsSaysSoAndRecordsNothing) {
    // The weights have to be damaged before the load below reads them. The helper's returned
    // folder is passed straight on to the function that overwrites the tensor.
    fillTensorWithNaN(installFixtureModel(QStringLiteral("llama-f32"), QStringLiteral("tiny/damaged"), 200),
                      QStringLiteral("model.norm.weight"));
    ModelEngine onDevice(std::make_shared<LlmModelRuntime>());
    TranslatorViewModel runner(&onDevice, &history, &glossary, fastOptions(ollama.url()));
    awaitTask(runner.loadMLXModel(QStringLiteral("tiny/damaged")));
    runner.setSourceText(QStringLiteral("Merhaba dünya."));
    runner.startTranslation();
    waitUntilIdle(&runner);
    EXPECT_EQ(runner.lastError(), "The model produced scores that are not numbers: its weights may be damaged");
    EXPECT_EQ(runner.targetText(), QString());
    EXPECT_EQ(runner.currentEntryId(), std::nullopt);
    EXPECT_TRUE(history.items().isEmpty());
    // The run failed, not the load, so the engine keeps the model and its ready state.
    EXPECT_EQ(onDevice.state(), EngineState::ready(QStringLiteral("tiny/damaged")));
}

TEST_F(TranslatorViewModelTest, SystemEngineWithoutThePairFailsAtOnce) {
    vm->selectAppleTranslation();
    vm->setSourceLang(QStringLiteral("tr"));
    vm->setTargetLang(QStringLiteral("en"));
    // Availability is looked up for the current pair, so this comes after both languages are set.
    awaitTask(vm->refreshAppleAvailability());
    ASSERT_FALSE(vm->appleTranslationAvailable());
    vm->startTranslation();
    // There is no wait before this check: the run has to end inside `startTranslation`, before
    // anything is handed to the system engine.
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_TRUE(vm->lastError().has_value());
}

TEST_F(TranslatorViewModelTest, SwapExchangesLanguagesAndTextsAndClosesTheEntry) {
    vm->setSourceText(QStringLiteral("kaynak"));
    vm->setTargetText(QStringLiteral("target"));
    // The entry describes the texts in their old direction, so the swap has to close it, or later
    // edits would be saved to the wrong side.
    vm->setCurrentEntryId(QStringLiteral("x"));
    vm->setSourceFilename(QStringLiteral("a.txt"));
    vm->swapLanguages();
    EXPECT_EQ(vm->sourceLang(), "tr");
    EXPECT_EQ(vm->targetLang(), "en-US");
    EXPECT_EQ(vm->sourceText(), "target");
    EXPECT_EQ(vm->targetText(), "kaynak");
    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
    EXPECT_EQ(vm->sourceFilename(), std::nullopt);
    // The swap is stored as well, so the next launch starts with the new direction.
    EXPECT_EQ(QSettings().value("lastUsedSourceLang").toString(), "tr");
}

TEST_F(TranslatorViewModelTest, RestoreLastEngineByType) {
    TranslatorViewModel::saveLastUsedModel("apple", "apple");
    awaitTask(vm->restoreLastEngine());
    EXPECT_TRUE(vm->useAppleTranslation());
    EXPECT_EQ(vm->engineState(), EngineState::ready("Apple Translation"));

    TranslatorViewModel::saveLastUsedModel("aya:8b", "ollama");
    // A new view model stands for a new launch: it knows nothing but the stored choice.
    TranslatorViewModel listed(&engine, &history, &glossary, fastOptions(ollama.url()));
    awaitTask(listed.restoreLastEngine());
    EXPECT_EQ(listed.activeOllamaModel(), QString("aya:8b"));
    EXPECT_EQ(listed.engineState(), EngineState::ready("aya:8b"));

    ollama.tagsStatus = 503;
    // The server does not answer properly, which says nothing about whether the model is still
    // installed. The engine stays empty, but the stored choice is kept for a later launch.
    TranslatorViewModel gone(&engine, &history, &glossary, fastOptions(ollama.url()));
    awaitTask(gone.restoreLastEngine());
    EXPECT_EQ(gone.engineState(), EngineState::empty());
    EXPECT_EQ(QSettings().value("lastUsedModel").toString(), "aya:8b");

    TranslatorViewModel::saveLastUsedModel("mlx-community/missing", "mlx");
    TranslatorViewModel nothingInstalled(&engine, &history, &glossary, fastOptions(ollama.url()));
    awaitTask(nothingInstalled.restoreLastEngine());
    EXPECT_EQ(nothingInstalled.engineState(), EngineState::empty());
    // With no model installed and none restored, the user has to be guided to one.
    EXPECT_TRUE(nothingInstalled.needsFirstRunSetup());

    // A stored model that is gone gives way to the installed default, which then becomes the choice.
    const QString defaultFolder = ModelsFolder::modelDirectory(TranslatorViewModel::kDefaultMLXModel);
    ASSERT_TRUE(QDir().mkpath(defaultFolder));
    QFile config(defaultFolder + "/config.json");
    // An empty config.json makes the folder count as an installed model.
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.close();
    TranslatorViewModel fallback(&engine, &history, &glossary, fastOptions(ollama.url()));
    awaitTask(fallback.restoreLastEngine());
    EXPECT_EQ(fallback.engineState(), EngineState::ready(TranslatorViewModel::kDefaultMLXModel));
    // The fallback replaces the missing model in the settings, so the next launch goes straight to
    // it.
    EXPECT_EQ(QSettings().value("lastUsedModel").toString(), TranslatorViewModel::kDefaultMLXModel);
    EXPECT_FALSE(fallback.needsFirstRunSetup());
}

TEST_F(TranslatorViewModelTest, AnOllamaModelTheServerNoLongerListsGivesWayToAnotherEngine) {
    // The server answers in these cases but does not list the stored model. The order of
    // preference is another model on the server, then System Translation, then nothing; the MLX
    // case, which lies between the first two, follows the loop.
    const struct {
        const char* what;
        bool listsNoModel, appleAvailable;
        EngineState state;
        QString message, stored;
    } cases[] = {
        {"another Ollama model", false, true, EngineState::ready("aya:8b"),
         "The Ollama model gone:1b is no longer installed. aya:8b is selected instead.", "aya:8b"},
        {"System Translation", true, true, EngineState::ready("Apple Translation"),
         "The Ollama model gone:1b is no longer installed. System Translation is selected instead.", "apple"},
        {"nothing", true, false, EngineState::empty(),
         "The Ollama model gone:1b is no longer installed. Pull it again, or choose another model.", "gone:1b"},
    };
    for (const auto& c : cases) {
        ollama.listsNoModel = c.listsNoModel;
        TranslatorViewModel::saveLastUsedModel("gone:1b", "ollama");
        TranslatorViewModel restored(&engine, &history, &glossary, fastOptions(ollama.url()));
        // Set by hand before the restore, so the outcome does not depend on what the system
        // offers.
        restored.setAppleTranslationAvailable(c.appleAvailable);
        awaitTask(restored.restoreLastEngine());
        EXPECT_TRUE(restored.isOllamaAvailable()) << c.what;
        EXPECT_EQ(restored.engineState(), c.state) << c.what;
        EXPECT_EQ(restored.lastError(), c.message) << c.what;
        // When nothing can take over, the old name stays stored, so the choice is not lost if the
        // model is pulled again.
        EXPECT_EQ(QSettings().value("lastUsedModel").toString(), c.stored) << c.what;
    }

    // Next in line after the server's models: an installed MLX model.
    ollama.listsNoModel = true;
    TranslatorViewModel::saveLastUsedModel("gone:1b", "ollama");
    const QString installed = "mlx-community/Qwen3-4B-4bit";
    ASSERT_TRUE(QDir().mkpath(ModelsFolder::modelDirectory(installed)));
    QFile config(ModelsFolder::modelDirectory(installed) + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.close();
    TranslatorViewModel withMLX(&engine, &history, &glossary, fastOptions(ollama.url()));
    withMLX.refreshInstalledModels();
    // System Translation is available too, so choosing the MLX model shows that installed models
    // come before it.
    withMLX.setAppleTranslationAvailable(true);
    awaitTask(withMLX.restoreLastEngine());
    EXPECT_EQ(withMLX.engineState(), EngineState::ready(installed));
    EXPECT_EQ(withMLX.lastError(), "The Ollama model gone:1b is no longer installed. " + installed + " is selected instead.");
}

TEST_F(TranslatorViewModelTest, ALoadThatFailsRecordsItsErrorAndKeepsTheStoredChoice) {
    TranslatorViewModel::saveLastUsedModel("apple", "apple");
    // Selecting the Ollama model stores it over the "apple" saved above, so "aya:8b" is the choice
    // that the failed load must leave in the settings.
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    awaitTask(vm->loadMLXModel(QStringLiteral("mlx-community/not-there")));
    // The attempt to load already gives up the Ollama model, even though the load then fails.
    EXPECT_EQ(vm->activeOllamaModel(), std::nullopt);
    EXPECT_EQ(vm->engineState(), EngineState::failed("Model directory not found: mlx-community/not-there"));
    // The engine's state and the message for the user are worded separately, and the user's
    // version is also kept under the model's id.
    EXPECT_EQ(vm->modelErrors().value("mlx-community/not-there"), "Model not found: mlx-community/not-there");
    EXPECT_EQ(vm->lastError(), QString("Model not found: mlx-community/not-there"));
    EXPECT_EQ(QSettings().value("lastUsedModel").toString(), "aya:8b");
}

TEST_F(TranslatorViewModelTest, APullSelectsItsModelAndAFailedPullReportsTheServer) {
    QList<PullCounts> counts;
    // Records the counts as they change, because they may have been reset by the time the pull has
    // returned.
    QObject::connect(vm.get(), &TranslatorViewModel::ollamaPullProgressChanged,
                     [&] { counts.append(vm->ollamaPullProgress()); });
    awaitTask(vm->pullOllamaModel(QStringLiteral("aya:8b")));
    EXPECT_EQ(vm->activeOllamaModel(), QString("aya:8b"));
    EXPECT_EQ(vm->engineState(), EngineState::ready("aya:8b"));
    EXPECT_TRUE(counts.contains(PullCounts{5, 10}));
    EXPECT_FALSE(vm->isPullingOllama());

    // Moves to another engine first, so that a failed pull can be seen to leave the selection
    // alone.
    vm->selectAppleTranslation();
    awaitTask(vm->pullOllamaModel(QStringLiteral("broken:1b")));
    EXPECT_TRUE(vm->useAppleTranslation());
    ASSERT_TRUE(vm->lastError());
    // The server had already answered with status 200, so this text can only have come from a line
    // in the stream.
    EXPECT_TRUE(vm->lastError()->contains("pull model manifest: file does not exist")) << vm->lastError()->toStdString();
    EXPECT_EQ(vm->pullingOllamaModel(), std::nullopt);

    // Refused with an error status: the status and the server's own words.
    awaitTask(vm->pullOllamaModel(QStringLiteral("refused:1b")));
    EXPECT_EQ(vm->lastError(), QString("Ollama returned HTTP 500: pull model manifest: file does not exist"));
    EXPECT_FALSE(vm->isPullingOllama());
}

TEST_F(TranslatorViewModelTest, ASecondPullIsRefusedAndACancelledPullsTailTouchesNothingNewer) {
    vm->selectAppleTranslation();
    launchDetached(vm->pullOllamaModel(QStringLiteral("slow:1b")), lcApp());
    // Counts have arrived, so the pull is streaming and the next request meets one that is really
    // in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->ollamaPullProgress().total > 0; }, 10'000));
    // Returns with the refusal while the slow pull carries on; its name must still be the one
    // shown.
    awaitTask(vm->pullOllamaModel(QStringLiteral("aya:8b")));
    EXPECT_EQ(vm->pullingOllamaModel(), QString("slow:1b"));
    EXPECT_TRUE(vm->lastError().value_or("").startsWith("slow:1b is still being pulled."));

    vm->setLastError(std::nullopt);
    vm->cancelOllamaPull();
    EXPECT_FALSE(vm->isPullingOllama());
    // Reset by the cancel itself, since no events have been processed in between.
    EXPECT_EQ(vm->ollamaPullProgress(), PullCounts{});
    // A newer pull runs while the cancelled one's stream still has a line on the way.
    launchDetached(vm->pullOllamaModel(QStringLiteral("slow:2b")), lcApp());
    // Three of the server's 100 ms steps, so the cancelled stream has time to deliver its late
    // line. The newer pull takes about two seconds and must still be running.
    QTest::qWait(300);
    EXPECT_TRUE(vm->isPullingOllama());
    EXPECT_EQ(vm->pullingOllamaModel(), QString("slow:2b"));
    vm->cancelOllamaPull();
    QTest::qWait(300);
    // A cancelled pull neither selects its model nor reports an error, so the earlier choice
    // stands.
    EXPECT_TRUE(vm->useAppleTranslation());
    EXPECT_FALSE(vm->lastError());
}

TEST_F(TranslatorViewModelTest, EditsOfAnOpenEntryAreSavedOnceAfterThePause) {
    vm->setSourceText(QStringLiteral("Kaynak"));
    vm->setTargetText(QStringLiteral("First"));
    const QString id = history.createEntry("Kaynak", "First", "Turkish", "tr", "English", "en", "m", std::nullopt, {});
    vm->setCurrentEntryId(id);
    for (const char* text : {"one", "two", "three"}) {
        vm->setTargetText(QString::fromLatin1(text));
        // The calls follow one another without event processing, so the 30 ms pause cannot run out
        // between them and "three" is the text left to save.
        vm->scheduleAutoSave();
    }
    awaitTask([](TranslatorViewModel* model) -> QCoro::Task<> {
        while (!model->saveStatus().is(SaveStatus::Kind::Saved))
            co_await sleepFor(5ms, {});
    }(vm.get()));
    EXPECT_EQ(history.loadEntry(id).target, "three");

    // A pending save belongs to its entry: closing the entry writes it without waiting for the
    // pause, and quitting writes it before the view model goes.
    vm->setTargetText(QStringLiteral("four"));
    vm->scheduleAutoSave();
    vm->setCurrentEntryId(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return history.loadEntry(id).target == "four"; }, 1000ms));
    // Waits past the normal autosave pause, so a leftover timer would have fired and could have
    // changed the saved text.
    awaitTask(sleepFor(100ms, {}));
    EXPECT_EQ(history.loadEntry(id).target, "four");

    vm->setCurrentEntryId(id);
    vm->setTargetText(QStringLiteral("five"));
    vm->scheduleAutoSave();
    vm.reset();
    // Read directly after the destruction, with no events in between, so the destructor has to
    // write the pending text before it returns.
    EXPECT_EQ(history.loadEntry(id).target, "five");
}

TEST_F(TranslatorViewModelTest, ASystemRunThatCannotBeRecordedSaysSoAndLeavesNoEntryOpen) {
    const QString older = history.createEntry("Kaynak", "Older", "Turkish", "tr", "English", "en", "m", std::nullopt, {});
    vm->setCurrentEntryId(older);
    // A file where the history folder should be: no entry can be written.
    ASSERT_TRUE(QDir(HistoryStore::historyDirectory()).removeRecursively());
    QFile blocker(HistoryStore::historyDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    vm->setTargetText(QStringLiteral("New translation"));
    // Calls the completion step directly with the current input, in place of a run by the system
    // engine.
    vm->appleTranslationFinished(vm->runInput());
    EXPECT_TRUE(vm->lastError().has_value());
    // The older entry must not stay open under the new text, or the next edit would overwrite a
    // different translation.
    EXPECT_EQ(vm->currentEntryId(), std::nullopt);
    EXPECT_FALSE(vm->isTranslating());
}

TEST_F(TranslatorViewModelTest, LaunchStartsOllamaServeWithItsEnvironmentThenAsksForTheFront) {
    QTemporaryDir bin;
    const QString launched = bin.filePath("launched");
    QFile script(bin.filePath("ollama"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$1 $OLLAMA_FLASH_ATTENTION $OLLAMA_KV_CACHE_TYPE\" > '" + launched.toUtf8() + "'\n");
    script.close();
    // Without the execute permission the file would not be found as a program on the PATH.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Placed in front, so the script is found before an Ollama that may be installed on the
    // machine. The old value is kept and put back at the end, because the environment is shared by
    // the whole process.
    qputenv("PATH", bin.path().toUtf8() + ":" + path);

    EXPECT_TRUE(TranslatorViewModel::isOllamaInstalled());
    QSignalSpy activation(vm.get(), &TranslatorViewModel::activationRequested);
    vm->launchOllama();
    EXPECT_TRUE(activation.wait(5000));
    QFile written(launched);
    // The activation signal comes after a fixed short delay and does not show that the script has
    // run, so the file is awaited separately for up to 200 × 10 ms = 2 seconds.
    for (int i = 0; i < 200 && !written.exists(); ++i)
        awaitTask(sleepFor(10ms, {}));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "serve 1 q8_0\n");
    qputenv("PATH", path);
}

} // namespace
