/*
 * Tests compare mode, in which the view model keeps one output column per engine, keyed by
 * CompareEngineKey. Turning the mode on checks the language pair and then seeds the columns;
 * startTranslation fills the empty ones chunk by chunk, with a task for each in compareTasks;
 * useCompareResult and useCompareParagraph copy a column, or one paragraph of it, into the target.
 * Ollama columns are answered by ColumnOllama and MLX columns by a scripted runtime. The system
 * column is ended by hand through updateCompareOutput and finishAppleCompare, since isTranslating
 * stays true while it runs. Seeding is asynchronous, so a test waits for the columns before it
 * touches them.
 */
#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "DataPaths.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "HttpTestServer.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"
#include "model/ScriptedModelRuntime.h"
#include "QStringPrinter.h"
#include "ScriptedApertium.h"
#include "system/AppleTranslationEngine.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

// GoogleTest finds this overload through the namespace of CompareOutput, so it must stay outside
// the unnamed namespace below. A failed comparison then prints, for example, {"Hola", 1/3,
// running} instead of raw bytes.
void PrintTo(const CompareOutput& column, std::ostream* out) {
    *out << "{\"" << column.text.toStdString() << "\"";
    // The chunk index is printed as stored, counted from zero: the first of three chunks reads
    // 0/3.
    if (column.progress)
        *out << ", " << column.progress->chunkIndex << "/" << column.progress->chunkCount;
    *out << (column.isRunning ? ", running" : "");
    if (column.error)
        *out << ", error \"" << column.error->toStdString() << "\"";
    *out << "}";
}

namespace {

using namespace std::chrono_literals;

const QString kModelA = QStringLiteral("mlx-community/Qwen3-4B-4bit");
const QString kModelB = QStringLiteral("mlx-community/Llama-3.2-3B-Instruct-4bit");

// An Ollama server for the columns: a chunk comes back as "<chunk>" in two streamed lines. A chunk
// holding FAIL gets HTTP 500; one holding DROP gets its first line and then a cut connection.
// While `hold` is set, answers wait at the gate before their first byte.
class ColumnOllama {
public:
    // Atomic, as the handlers run on the server's threads while the test reads and changes these
    // values.
    std::atomic<int> chatRequests = 0;
    std::atomic<bool> hold = false;
    Gate gate;

    ColumnOllama() {
        auto& server = m_http.server();
        // The list of models the server offers: the one the tests select.
        server.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"models":[{"name":"aya:8b","size":5000}]})", "application/json");
        });
        server.Post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted on arrival, before the gate and before the failing cases, so held and
            // refused requests count as well.
            ++chatRequests;
            if (hold)
                gate.wait();
            const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            // Message 1 is the user's, after the system message. What follows its first blank line
            // is the chunk, so the prompt's lead-in is not echoed.
            const QString text = body["messages"].toArray().at(1).toObject()["content"].toString().section("\n\n", 1);
            if (text.contains("FAIL")) {
                res.status = 500;
                return;
            }
            const auto line = [](const QString& content, bool done) {
                const QJsonObject message{{"role", "assistant"}, {"content", content}};
                return QJsonDocument(QJsonObject{{"message", message}, {"done", done}}).toJson(QJsonDocument::Compact) + "\n";
            };
            const QByteArray first = line("<" + text, false);
            if (text.contains("DROP")) {
                // Promises 1000 bytes more than are ever sent. After the first line the provider
                // returns false, the connection closes, and the client has received valid output
                // followed by a broken transfer.
                res.set_content_provider(first.size() + 1000, "application/x-ndjson",
                                         [first](size_t, size_t, httplib::DataSink& sink) {
                                             sink.write(first.constData(), first.size());
                                             return false;
                                         });
                return;
            }
            // Both lines go out as one finished body; the client still reads them as two records,
            // "<chunk" and then ">".
            const QByteArray all = first + line(">", true);
            res.set_content(all.toStdString(), "application/x-ndjson");
        });
        m_http.start();
    }
    QUrl url() const { return m_http.url(QString()); }

private:
    HttpTestServer m_http;
};

// Makes a model folder with an empty config.json, which is enough for refreshInstalledModels to
// list it. The ASSERT macros need a function returning void, and a failure leaves this function
// but not the calling test.
void install(const QString& modelId) {
    const QString folder = ModelsFolder::modelDirectory(modelId);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile config(folder + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
}

bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10'000); }

class CompareModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings and stored data outlast a test, so they are emptied before the view model is
        // constructed.
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
        // The answer of whichever model is loaded, until a test sets a script of its own.
        runtime->setScript({.pieces = {"Hola", " mundo"}});
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = ollama.url();
        options.preferredLanguages = {QStringLiteral("en")};
        // Short intervals keep the waits for a model switch and for the automatic save brief.
        options.timings.enginePollInterval = 5ms;
        options.timings.autoSaveDelay = 10ms;
        vm = std::make_unique<TranslatorViewModel>(&engine, &history, &glossary, options);
        vm->setSourceLang("en");
        vm->setTargetLang("es");
    }
    void TearDown() override {
        // Lets go of a request still held at the gate, so its server thread can end before the
        // server is destroyed. The view model goes next, while the engine and the stores it points
        // to still exist.
        ollama.gate.open();
        vm.reset();
    }

    // A missing key gives a default column, so this cannot tell an absent column from an empty
    // one; where that matters the tests look at the size of compareResults.
    const CompareOutput column(const CompareEngineKey& key) const { return vm->compareResults().value(key); }

    // Compare mode on with the system column done, as the main window's run would leave it.
    void enterWithSystemColumnDone(const QString& systemText = QStringLiteral("HELLO")) {
        vm->setCompareMode(true);
        // The columns appear after the check of the pair. Writing the system text before that
        // would find no column to write to.
        ASSERT_TRUE(waitFor([&] { return !vm->compareResults().isEmpty(); }));
        // First the text, then the end of the run. With text in it the system column is passed
        // over by the next Translate, and without the finish the view model would go on
        // translating.
        vm->updateCompareOutput(CompareEngineKey::apple(), systemText, std::nullopt);
        vm->finishAppleCompare(std::nullopt);
    }

    // Translate, then wait until the column has started and everything has ended.
    void translateInto(const CompareEngineKey& key) {
        // isTranslating alone cannot show that the run is over, as it might be read before the
        // column has begun. The flag records that the column was seen running at least once.
        bool started = false;
        const auto watch = QObject::connect(vm.get(), &TranslatorViewModel::compareResultsChanged,
                                            [&] { started = started || column(key).isRunning; });
        vm->startTranslation();
        // An EXPECT, not an ASSERT, so that the watch below is removed even after a timeout; it
        // refers to the local `started`.
        EXPECT_TRUE(waitFor([&] { return started && !vm->isTranslating(); }));
        QObject::disconnect(watch);
    }

    void loadModel(const QString& id) {
        install(id);
        awaitTask(vm->loadMLXModel(id));
        ASSERT_EQ(vm->engineState(), EngineState::ready(id));
    }

    // Three paragraphs of 600 characters, each of which becomes a chunk and thus a request of its
    // own. The mark goes in front of the middle one, so a failure there has a finished chunk
    // before it and an unsent one after it.
    static QString threeChunks(const QString& middleMark = {}) {
        const QString a(600, 'a'), b(600, 'b'), c(600, 'c');
        return a + "\n\n" + middleMark + b + "\n\n" + c;
    }

    ScriptedApertium apertium;
    ColumnOllama ollama;
    std::shared_ptr<ScriptedModelRuntime> runtime = std::make_shared<ScriptedModelRuntime>();
    ModelEngine engine{runtime};
    HistoryStore history;
    GlossaryStore glossary;
    std::unique_ptr<TranslatorViewModel> vm;
};

TEST_F(CompareModeTest, AvailableEnginesTitlesAndColumnOrder) {
    const auto apple = CompareEngineKey::apple(), ollamaKey = CompareEngineKey::ollama();
    vm->setAppleTranslationAvailable(true);
    vm->setEngineState(EngineState::ready(kModelA));
    EXPECT_EQ(vm->availableCompareEngines(), (QList{apple, CompareEngineKey::mlx(kModelA)}));
    // An MLX model counts as available once it is ready, not while it loads.
    vm->setEngineState(EngineState::loading(kModelA, 0.5));
    EXPECT_EQ(vm->availableCompareEngines(), QList{apple});
    vm->selectOllamaModel("aya:8b");
    // Choosing Ollama puts it in the place of the MLX model beside the system service; choosing
    // the system service below leaves that one alone.
    EXPECT_EQ(vm->availableCompareEngines(), (QList{apple, ollamaKey}));
    EXPECT_EQ(vm->compareDisplayName(ollamaKey), QString::fromUtf8("Ollama · aya:8b"));
    vm->selectAppleTranslation();
    EXPECT_EQ(vm->availableCompareEngines(), QList{apple});
    EXPECT_EQ(vm->compareDisplayName(ollamaKey), "Ollama");
    EXPECT_EQ(vm->compareDisplayName(apple), "System Translation");
    // The name is the last part of the id that is not empty, so the slash at the end is ignored.
    EXPECT_EQ(vm->compareDisplayName(CompareEngineKey::mlx("org/name/")), "name");

    const auto qwen = CompareEngineKey::mlx(kModelA), llama = CompareEngineKey::mlx(kModelB);
    const auto otherLlama = CompareEngineKey::mlx("aaa/Llama-3.2-3B-Instruct-4bit");
    vm->setCompareResults({{ollamaKey, {}}, {qwen, {}}, {apple, {}}, {llama, {}}, {otherLlama, {}}});
    // The system column comes first and Ollama last, whatever the order they were given in.
    // Between them the MLX models are sorted; the two with the same name are told apart by "aaa"
    // before "mlx-community".
    EXPECT_EQ(vm->compareColumns(), (QList{apple, otherLlama, llama, qwen, ollamaKey}));
}

TEST_F(CompareModeTest, EnteringMakesTheTargetItsEnginesColumnAndStartsTheSystemColumn) {
    vm->selectOllamaModel("aya:8b");
    vm->setSourceText("Hello.");
    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return !vm->isTranslating() && vm->targetText() == "<Hello.>"; }));
    // Taken as a baseline, so that the check below sees just the start made by entering compare
    // mode.
    const qint64 triggers = vm->appleEngine()->triggerCount();
    vm->setCompareMode(true);
    ASSERT_TRUE(waitFor([&] { return vm->compareResults().size() == 2; }));
    // Ollama wrote the target, so its column begins with that text and needs no run. The system
    // column begins empty and is started at once, which also makes the view model translating.
    EXPECT_EQ(column(CompareEngineKey::ollama()), (CompareOutput{"<Hello.>", {}, false, {}}));
    EXPECT_EQ(column(CompareEngineKey::apple()), (CompareOutput{{}, {}, true, {}}));
    EXPECT_TRUE(vm->isTranslating());
    EXPECT_EQ(vm->appleEngine()->triggerCount(), triggers + 1);

    // Off discards every column and stops the system run; on again seeds them anew.
    vm->setCompareMode(false);
    EXPECT_TRUE(vm->compareResults().isEmpty());
    EXPECT_FALSE(vm->isTranslating());
    // Clearing the configuration is how the system run is called off.
    EXPECT_EQ(vm->appleEngine()->configuration(), std::nullopt);

    // Turned off while the check of the pair runs: nothing is seeded and nothing starts.
    vm->setCompareMode(true);
    vm->setCompareMode(false);
    // Waiting for an availability check and then a little longer gives the check begun above time
    // to end; its result must be ignored now that the mode is off.
    awaitTask(vm->refreshAppleAvailability());
    awaitTask(sleepFor(50ms, {}));
    EXPECT_TRUE(vm->compareResults().isEmpty());
    EXPECT_FALSE(vm->isTranslating());
    // Still one more than the baseline: the second time on started a run, which is the first one
    // counted here only if this last attempt added none.
    EXPECT_EQ(vm->appleEngine()->triggerCount(), triggers + 1);
}

TEST_F(CompareModeTest, OnlyTheEngineThatWroteTheTargetHasItAsItsColumn) {
    const auto apple = CompareEngineKey::apple(), ollamaKey = CompareEngineKey::ollama();
    vm->setSourceText("Hello.");
    const auto enter = [&] {
        // Turning the mode off first discards the old columns, so each call seeds them from the
        // target as it is now. The two columns are the system's and the chosen Ollama model's.
        vm->setCompareMode(false);
        vm->setCompareMode(true);
        ASSERT_TRUE(waitFor([&] { return vm->compareResults().size() == 2; }));
    };

    // The system service's finished run, then Ollama chosen: the system column is the target and
    // the Ollama column waits for Translate, which fills it with Ollama's own text.
    vm->selectAppleTranslation();
    // The text has to be in place before the run is reported as finished, since that report
    // credits the target to the system service for the given input.
    vm->setTargetText("HELLO.");
    vm->appleTranslationFinished(vm->runInput());
    // Choosing another engine afterwards must not move the credit: the text still belongs to the
    // system column.
    vm->selectOllamaModel("aya:8b");
    const qint64 triggers = vm->appleEngine()->triggerCount();
    enter();
    EXPECT_EQ(column(apple), (CompareOutput{"HELLO.", {}, false, {}}));
    EXPECT_EQ(column(ollamaKey), CompareOutput{});
    // The system column already has its text, so entering does not start it.
    EXPECT_EQ(vm->appleEngine()->triggerCount(), triggers);
    translateInto(ollamaKey);
    vm->useCompareResult(ollamaKey);
    EXPECT_EQ(vm->targetText(), "<Hello.>");

    // An opened entry names its engine: only that engine's column takes its text. (Entering starts
    // the system column when it is empty; leaving ends it, so that the next entry may open.)
    for (const QString engine : {"ollama:aya:8b", "ollama:llama3:8b", "Apple Translation", "unknown"}) {
        SCOPED_TRACE(engine.toStdString());
        vm->setCompareMode(false);
        awaitTask(vm->openHistoryEntry(
            history.createEntry("Hello.", "Hola.", "English", "en", "Spanish", "es", engine, std::nullopt, {})));
        enter();
        // The whole name has to match. An entry by "ollama:llama3:8b" gives nothing to the column
        // of aya:8b, and both columns stay empty.
        EXPECT_EQ(column(ollamaKey).text, engine == "ollama:aya:8b" ? "Hola." : "");
        EXPECT_EQ(column(apple).text, engine == "Apple Translation" ? "Hola." : "");
    }

    // A target edited since, or written by hand, is nobody's column.
    vm->setTargetText("Hola, a mano.");
    enter();
    EXPECT_EQ(column(ollamaKey).text, "");
    EXPECT_EQ(column(apple).text, "");
}

TEST_F(CompareModeTest, TranslateRunsOnlyEmptyColumnsChunkByChunkWithProgress) {
    vm->selectOllamaModel("aya:8b");
    vm->setSourceText(threeChunks());
    enterWithSystemColumnDone();
    // Set beforehand to show that a new run clears it.
    vm->setLastError(QString("an earlier error"));
    QList<std::optional<ChunkProgress>> progress;
    QObject::connect(vm.get(), &TranslatorViewModel::compareResultsChanged, [&] {
        // Notes each change of progress once; the many announcements made while text streams in
        // carry the same value.
        const auto now = vm->compareResults().value(CompareEngineKey::ollama()).progress;
        if (progress.isEmpty() || progress.last() != now)
            progress.append(now);
    });
    const qint64 triggers = vm->appleEngine()->triggerCount();

    translateInto(CompareEngineKey::ollama());
    EXPECT_TRUE(vm->compareTasks().isEmpty());

    const QString a(600, 'a'), b(600, 'b'), c(600, 'c');
    EXPECT_EQ(column(CompareEngineKey::ollama()), (CompareOutput{"<" + a + ">\n\n<" + b + ">\n\n<" + c + ">", {}, false, {}}));
    // The column first starts without progress, then counts the chunks 0, 1 and 2 of 3, and drops
    // the progress when it ends.
    EXPECT_EQ(progress, (QList<std::optional<ChunkProgress>>{std::nullopt, ChunkProgress{0, 3}, ChunkProgress{1, 3},
                                                             ChunkProgress{2, 3}, std::nullopt}));
    EXPECT_EQ(column(CompareEngineKey::apple()).text, "HELLO"); // had text: not run again
    EXPECT_EQ(vm->appleEngine()->triggerCount(), triggers);
    EXPECT_EQ(vm->lastError(), std::nullopt);
    // A compare run makes no history entry.
    EXPECT_TRUE(history.items().isEmpty());

    // Every column has text now: Translate starts nothing.
    vm->startTranslation();
    awaitTask(sleepFor(50ms, {}));
    // The three requests are the three chunks of the first run; the second Translate sent none.
    EXPECT_EQ(ollama.chatRequests, 3);
    EXPECT_FALSE(vm->isTranslating());
}

TEST_F(CompareModeTest, AFailedChunkEndsOnlyItsColumnWithoutRetryOrLastError) {
    vm->selectOllamaModel("aya:8b");
    const QString a(600, 'a');
    for (const QString mark : {"FAIL", "DROP"}) {
        SCOPED_TRACE(mark.toStdString());
        // Both marks share the server, so the count starts again for each.
        ollama.chatRequests = 0;
        vm->setSourceText(threeChunks(mark));
        enterWithSystemColumnDone();
        translateInto(CompareEngineKey::ollama());
        const CompareOutput failed = column(CompareEngineKey::ollama());
        // With FAIL the second chunk gives no text, so the finished first chunk remains alone.
        // With DROP the line received before the cut is kept too, which is why the text ends
        // without a ">".
        const QString expected = mark == "DROP" ? "<" + a + ">\n\n<DROP" + QString(600, 'b') : "<" + a + ">";
        EXPECT_EQ(failed.text, expected);
        EXPECT_TRUE(failed.error.has_value());
        EXPECT_FALSE(failed.isRunning);
        EXPECT_EQ(failed.progress, std::nullopt);
        EXPECT_EQ(ollama.chatRequests, 2); // no retry, and the third chunk is never sent
        EXPECT_EQ(vm->lastError(), std::nullopt);
        // An error in a column does not make the view model report the Ollama server as lost, not
        // even when the connection was cut.
        EXPECT_FALSE(vm->ollamaConnectionLost());
        EXPECT_EQ(column(CompareEngineKey::apple()).error, std::nullopt);
        // Discards the failed column, so the next mark begins with empty ones.
        vm->setCompareMode(false);
    }
    EXPECT_TRUE(history.items().isEmpty());
}

TEST_F(CompareModeTest, TranslateNeedsTwoEnginesAndASource) {
    vm->setCompareMode(true);
    ASSERT_TRUE(waitFor([&] { return !vm->compareResults().isEmpty(); })); // the system column alone
    vm->startTranslation();
    awaitTask(sleepFor(50ms, {}));
    EXPECT_EQ(vm->lastError(), std::nullopt); // an empty source does nothing, silently

    vm->setSourceText("Hello.");
    vm->startTranslation();
    // Without an Ollama choice or a loaded model the system service is the only engine, so the run
    // is refused before a column starts.
    ASSERT_TRUE(waitFor([&] { return vm->lastError().has_value(); }));
    EXPECT_EQ(vm->lastError(), "Compare needs at least 2 engines available.");
    // The system column was empty and could have run, yet it is left as it was.
    EXPECT_EQ(vm->compareResults().value(CompareEngineKey::apple()), CompareOutput{});
    EXPECT_FALSE(vm->isTranslating());
}

TEST_F(CompareModeTest, TurningCompareOffRightAfterTranslateEndsTheRun) {
    vm->selectOllamaModel("aya:8b");
    vm->setSourceText("Hello.");
    enterWithSystemColumnDone();
    const qint64 triggers = vm->appleEngine()->triggerCount();

    vm->startTranslation(); // still checking the pair
    vm->setCompareMode(false);
    // Gives the check that Translate was waiting for time to finish; it must find the run ended,
    // so no request is sent and the system service is not triggered.
    awaitTask(vm->refreshAppleAvailability());
    awaitTask(sleepFor(50ms, {}));
    EXPECT_TRUE(vm->compareResults().isEmpty());
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_EQ(vm->appleEngine()->triggerCount(), triggers);
    EXPECT_EQ(ollama.chatRequests, 0);

    // Nothing is left over: Translate works again at once.
    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return !vm->isTranslating() && vm->targetText() == "<Hello.>"; }));
}

TEST_F(CompareModeTest, CancelStopsEveryColumnAndTheCancelledRunLeavesTheNextOneAlone) {
    loadModel(kModelA);
    vm->setSourceText("Hello.");
    enterWithSystemColumnDone();
    const auto mlx = CompareEngineKey::mlx(kModelA);
    // Pausing after zero pieces holds the generation before any output, so the column is running
    // but still empty when it is cancelled.
    ScriptedModelRuntime::Script paused{.pieces = {"Hola"}, .pauseAfterPieces = 0};
    // The script is copied when it is set, but the copies share this gate, so opening it here
    // releases the generation.
    const std::shared_ptr<Gate> gate = paused.pauseGate;
    runtime->setScript(paused);

    vm->startTranslation();
    // Progress shows that the column has reached its chunk. Cancelling on isRunning alone might
    // come before the generation.
    ASSERT_TRUE(waitFor([&] { return column(mlx).progress.has_value(); }));
    vm->cancelTranslation();
    // These checks follow without a wait: Cancel itself must clear the flag, the tasks and the
    // progress, and leave the finished system column alone.
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_TRUE(vm->compareTasks().isEmpty());
    EXPECT_EQ(column(mlx), (CompareOutput{{}, {}, false, {}}));
    EXPECT_EQ(column(CompareEngineKey::apple()).text, "HELLO");

    // The next run starts while the cancelled one may still wait for its generation; whichever
    // ends first, the newer run's column keeps its task and the view model stays translating.
    ScriptedModelRuntime::Script next{.pieces = {"Adios"}, .pauseAfterPieces = 0};
    const std::shared_ptr<Gate> nextGate = next.pauseGate;
    runtime->setScript(next);
    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return vm->compareTasks().contains(mlx); }));
    QStringList written;
    bool invariantHeld = true;
    QObject::connect(vm.get(), &TranslatorViewModel::compareResultsChanged, [&] {
        const CompareOutput now = column(mlx);
        if (written.isEmpty() || written.last() != now.text)
            written.append(now.text);
        // As long as the column is shown as running it must have its task, and the view model must
        // be translating. A late end of the cancelled run could break this by removing the newer
        // run's task.
        if (now.isRunning && (!vm->compareTasks().contains(mlx) || !vm->isTranslating()))
            invariantHeld = false;
    });
    // The old generation is let go first and given 50 ms in which to do harm, while the new one is
    // still held.
    gate->open();
    awaitTask(sleepFor(50ms, {}));
    nextGate->open();
    ASSERT_TRUE(waitFor([&] { return !vm->isTranslating(); }));
    EXPECT_TRUE(invariantHeld);
    EXPECT_EQ(column(mlx), (CompareOutput{"Adios", {}, false, {}}));
    EXPECT_FALSE(written.contains("Hola")); // the cancelled column wrote nothing more
    EXPECT_TRUE(vm->compareTasks().isEmpty());
}

TEST_F(CompareModeTest, AnAddedModelLoadsOnlyAfterTheGeneratingColumnAndRunsInItsOwnColumn) {
    install(kModelB);
    loadModel(kModelA);
    vm->refreshInstalledModels();
    vm->setSourceText("Hello.");
    enterWithSystemColumnDone();
    const auto first = CompareEngineKey::mlx(kModelA), added = CompareEngineKey::mlx(kModelB);
    // The loaded model has a column already, so just the other installed one is offered.
    EXPECT_EQ(vm->installedModelsNotInCompare(), QStringList{kModelB});
    ScriptedModelRuntime::Script paused{.pieces = {"Hola"}, .pauseAfterPieces = 0};
    const std::shared_ptr<Gate> gate = paused.pauseGate;
    // Holds the first model's generation, so the second is added while the engine is in use.
    runtime->setScript(paused);

    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return column(first).progress.has_value(); }));
    vm->addModelToCompare(kModelB);
    // The new column is shown as running, with its task, at once and well before its model is
    // loaded.
    EXPECT_EQ(column(added), (CompareOutput{{}, {}, true, {}}));
    EXPECT_TRUE(vm->compareTasks().contains(added));
    EXPECT_TRUE(vm->installedModelsNotInCompare().isEmpty());
    awaitTask(sleepFor(50ms, {}));
    EXPECT_EQ(engine.state().modelName(), kModelA); // the switch waits for the generation

    gate->open();
    ASSERT_TRUE(waitFor([&] { return !vm->isTranslating(); }));
    EXPECT_EQ(column(first), (CompareOutput{"Hola", {}, false, {}}));
    // Both models read the same script, hence the same text; the checks below show that the engine
    // did switch to the added model.
    EXPECT_EQ(column(added), (CompareOutput{"Hola", {}, false, {}}));
    EXPECT_EQ(ScriptedModelRuntime::folderNameOf(*engine.model()), "Llama-3.2-3B-Instruct-4bit");
    EXPECT_EQ(vm->engineState(), EngineState::ready(kModelB));
    // The MLX engine offered is the one now loaded. The first model keeps its column but is no
    // longer available.
    EXPECT_EQ(vm->availableCompareEngines(), (QList{CompareEngineKey::apple(), added}));
    EXPECT_TRUE(vm->compareTasks().isEmpty());
    vm->addModelToCompare(kModelB); // already a column: nothing
    EXPECT_FALSE(vm->isTranslating());

    // Two additions in a row load one after the other, each model for its own column.
    install("org/C");
    install("org/D");
    // Just one model is loaded at a time, so org/D has to wait until org/C has filled its column;
    // loading it earlier would take the model away from under the first.
    vm->addModelToCompare("org/C");
    vm->addModelToCompare("org/D");
    ASSERT_TRUE(waitFor([&] { return !vm->isTranslating(); }));
    EXPECT_EQ(column(CompareEngineKey::mlx("org/C")), (CompareOutput{"Hola", {}, false, {}}));
    EXPECT_EQ(column(CompareEngineKey::mlx("org/D")), (CompareOutput{"Hola", {}, false, {}}));
    EXPECT_EQ(vm->engineState(), EngineState::ready("org/D"));
}

TEST_F(CompareModeTest, CancelStopsAnAddedModelAndAFailedLoadShowsInItsColumn) {
    install(kModelB);
    vm->setSourceText("Hello.");
    vm->addModelToCompare(kModelB); // outside compare mode: nothing
    EXPECT_TRUE(vm->compareTasks().isEmpty());
    enterWithSystemColumnDone();
    const auto added = CompareEngineKey::mlx(kModelB);

    // Loads wait at a gate for each model folder, so the Cancel below falls into the loading and
    // not into a generation.
    runtime->setScript({.pieces = {"Ciao"}, .holdLoads = true});
    vm->addModelToCompare(kModelB);
    ASSERT_TRUE(waitFor([&] { return engine.state().is(EngineState::Kind::Loading); }));
    vm->cancelTranslation();
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_TRUE(vm->compareTasks().isEmpty());
    // The load goes on to its end after the Cancel, and the model becomes ready; what was
    // cancelled is the run in its column.
    runtime->loadGate("Llama-3.2-3B-Instruct-4bit").open();
    ASSERT_TRUE(waitFor([&] { return vm->engineState() == EngineState::ready(kModelB); }));
    awaitTask(sleepFor(50ms, {}));
    EXPECT_EQ(column(added), (CompareOutput{{}, {}, false, {}})); // loaded, but not run after the Cancel

    // No folder exists for this id, so the load fails before there is anything to run.
    const QString missing = QStringLiteral("mlx-community/not-installed");
    vm->addModelToCompare(missing);
    ASSERT_TRUE(waitFor([&] { return !vm->isTranslating(); }));
    const CompareOutput failed = column(CompareEngineKey::mlx(missing));
    EXPECT_FALSE(failed.isRunning);
    EXPECT_EQ(failed.error, "Model not found: mlx-community/not-installed");
    // A failed load is shown in its column and also as the view model's error, unlike a failed
    // chunk, which stays in the column.
    EXPECT_EQ(vm->lastError(), failed.error);
}

TEST_F(CompareModeTest, UsingAParagraphPutsTheRowsParagraphAtItsPlaceInTheTarget) {
    const auto key = CompareEngineKey::ollama();
    // `index` is the row in the compare view. For "A", column X/Y/Z and row 2, the target lacks
    // paragraphs 1 and 2: an empty one is put in for row 1 and Z follows, giving "A\n\n\n\nZ". An
    // empty target counts as one empty paragraph, so row 1 gives "\n\nY".
    const struct {
        const char *target, *column;
        qint64 index;
        const char* result;
    } cases[] = {
        {"A\n\nB", "X\n\nY\n\nZ", 2, "A\n\nB\n\nZ"},
        {"A\n\nB", "X\n\nY\n\nZ", 0, "X\n\nB"},
        {"A", "X\n\nY\n\nZ", 2, "A\n\n\n\nZ"},
        {"", "X\n\nY", 1, "\n\nY"},
        // The rest of the target stays as it was; its paragraphs count as the rows do.
        {"  A  \n\n\n\nB", "X", 0, "  X  \n\n\n\nB"},
        {"A\n\n\n\nB", "X\n\nY", 1, "A\n\n\n\nY"},
        {"A\r\n\r\nB", "X\n\nY", 1, "A\r\n\r\nY"},
        {"A\n\nB", "X\n\n\n\nY", 1, "A\n\nY"}, // row 1 of the view shows Y
        {"A\n\nB", "\n\nX", 0, "X\n\nB"},
        {"A", "X\n\nY\n\nZ", 5, "X\n\nY\n\nZ"}, // outside the column: the whole column
        {"A", "X\n\nY\n\nZ", -1, "X\n\nY\n\nZ"},
    };
    for (const auto& c : cases) {
        // Puts the column in place directly; no engine takes part in this test.
        vm->setCompareResults({{key, CompareOutput{c.column, {}, false, {}}}});
        vm->setTargetText(c.target);
        vm->useCompareParagraph(key, c.index);
        EXPECT_EQ(vm->targetText(), c.result) << c.target << " / " << c.column << " / " << c.index;
    }

    vm->setTargetText("A");
    vm->useCompareParagraph(CompareEngineKey::apple(), 0); // no such column
    vm->useCompareResult(CompareEngineKey::apple());
    EXPECT_EQ(vm->targetText(), "A");

    // A running column gives what it has so far, and the open entry is saved after the pause.
    const QString id = history.createEntry("Hello.", "A", "English", "en", "Spanish", "es", "m", std::nullopt, {});
    vm->setCurrentEntryId(id);
    // Still marked as running, with part of its text: using it takes what is there and does not
    // wait for the end.
    vm->setCompareResults({{key, CompareOutput{"Hola a", {}, true, {}}}});
    vm->useCompareResult(key);
    EXPECT_EQ(vm->targetText(), "Hola a");
    ASSERT_TRUE(waitFor([&] { return history.loadEntry(id).target == "Hola a"; }));
}

TEST_F(CompareModeTest, ANewSourceDiscardsTheColumnsSoNothingMadeFromTheOldOneReachesTheOpenEntry) {
    const auto ollamaKey = CompareEngineKey::ollama();
    vm->selectOllamaModel("aya:8b");
    QTemporaryDir folder;
    const QString imported = folder.filePath("next.txt");
    QFile file(imported);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Another text.");
    file.close();
    // The poem's stored translation must come through untouched. The columns are made from another
    // source, and one of the ways opens this very entry.
    const QString poem =
        history.createEntry("Ένα παλιό ποίημα.", "An old poem.", "Greek", "el", "English", "en", "m", std::nullopt, {});
    const struct {
        // Four ways by which the source stops being the one the columns were made from.
        const char* how;
        std::function<void()> change;
    } ways[] = {
        {"opening an entry", [&] { awaitTask(vm->openHistoryEntry(poem)); }},
        {"importing a file", [&] { awaitTask(vm->importFile(QUrl::fromLocalFile(imported))); }},
        {"typing", [&] { vm->setSourceText("Hello world!"); }},
        {"swapping", [&] { vm->swapLanguages(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        vm->setCompareMode(false);
        // The entry is let go before the texts are set again, so this preparation is not saved
        // into the poem opened by the first way.
        vm->setCurrentEntryId(std::nullopt);
        vm->setSourceLang("en");
        vm->setTargetLang("es");
        vm->setSourceText("Hello world.");
        // An empty target belongs to no engine, so the Ollama column starts empty and Translate
        // has to fill it.
        vm->setTargetText({});
        enterWithSystemColumnDone("HOLA MUNDO");
        translateInto(ollamaKey);
        ASSERT_EQ(column(ollamaKey).text, "<Hello world.>");
        way.change();
        // The mode itself stays on; what goes is the set of columns.
        EXPECT_TRUE(vm->compareMode());
        EXPECT_TRUE(vm->compareResults().isEmpty());
        // Read after the change, because opening an entry or swapping may alter the target itself.
        // The two calls below then have no column to take from and must leave it as it is.
        const QString target = vm->targetText();
        vm->useCompareResult(ollamaKey);
        vm->useCompareParagraph(CompareEngineKey::apple(), 0);
        EXPECT_EQ(vm->targetText(), target);
    }
    vm->setCurrentEntryId(std::nullopt);
    awaitTask(sleepFor(100ms, {})); // a write the closing entry started would be done
    EXPECT_EQ(history.loadEntry(poem).target, "An old poem.");

    // Columns still running stop, and what they would still write goes nowhere.
    vm->setCompareMode(false);
    vm->setSourceLang("en");
    vm->setTargetLang("es");
    vm->setSourceText("Hello world.");
    vm->setTargetText({});
    enterWithSystemColumnDone();
    // Set after the system column is done, so the Ollama request is the one that waits and its
    // column stays running.
    ollama.hold = true;
    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return column(ollamaKey).isRunning; }));
    vm->setSourceText("Something else.");
    // Checked at once: setting the source ends the run itself, without waiting for the server.
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_TRUE(vm->compareTasks().isEmpty());
    // The held answer now arrives late. It must neither bring a column back nor set the view model
    // translating again.
    ollama.gate.open();
    awaitTask(sleepFor(100ms, {}));
    EXPECT_TRUE(vm->compareResults().isEmpty());
    EXPECT_FALSE(vm->isTranslating());
}

TEST_F(CompareModeTest, TheDraftsEditsAreSavedIntoTheOpenEntryWhileColumnsRun) {
    // Saved before its translation was written: its column is filled by Translate.
    const QString id = history.createEntry("Hello world.", "", "English", "en", "Spanish", "es", "m", std::nullopt, {});
    awaitTask(vm->openHistoryEntry(id));
    vm->selectOllamaModel("aya:8b");
    enterWithSystemColumnDone();
    // The answer is held to the end of the test, so the edit and its save both happen while the
    // column runs; TearDown opens the gate.
    ollama.hold = true;
    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return column(CompareEngineKey::ollama()).isRunning; }));
    vm->editTargetText("Hola, mundo.");
    EXPECT_EQ(vm->targetText(), "Hola, mundo.");
    // The status turns to Saved once the write is back from the worker, a moment after the file changed.
    EXPECT_TRUE(waitFor([&] {
        return history.loadEntry(id).target == "Hola, mundo." && vm->saveStatus().is(SaveStatus::Kind::Saved);
    }));
}

TEST_F(CompareModeTest, InstalledModelsWithoutAColumnSortByCodePoints) {
    for (const QString id : {"b/Zeta", "a/alpha", "c/Beta"})
        install(id);
    vm->refreshInstalledModels();
    vm->setCompareResults({{CompareEngineKey::mlx("a/alpha"), {}}});
    // The whole id is compared, so "b/Zeta" comes before "c/Beta" although Beta precedes Zeta by
    // name. "a/alpha" is left out because it has a column.
    EXPECT_EQ(vm->installedModelsNotInCompare(), (QStringList{"b/Zeta", "c/Beta"}));
}

} // namespace
