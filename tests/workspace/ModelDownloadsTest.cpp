/*
 * Drives model downloads through `TranslatorViewModel` against a local hub, with a scripted
 * runtime standing in for inference. `serve` publishes a repository, `downloadModel` fetches it
 * into the models folder, and the view model then lists, loads and selects it. The tests watch
 * this from the signals and cover refusal, cancellation, deletion and a translation running
 * meanwhile. Settings, the data folder and HF_ENDPOINT outlive a single test, so `SetUp` resets
 * them before it builds the view model.
 */
#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "DataPaths.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "Logging.h"
#include "hub/LoopbackHub.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"
#include "model/ScriptedModelRuntime.h"
#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Answer = LoopbackHub::Answer;

const std::string kConfig = R"({"model_type":"qwen3"})";

class ModelDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings and files persist between tests, so a model installed or chosen by an earlier
        // one would otherwise show up here.
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
        // The hub is a member and therefore exists before `SetUp` runs, so its endpoint is known
        // before the view model is created.
        qputenv("HF_ENDPOINT", hub.endpoint());
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = QUrl("http://127.0.0.1:9"); // no Ollama
        options.preferredLanguages = {"en-US"};
        options.timings.enginePollInterval = 10ms;
        vm = std::make_unique<TranslatorViewModel>(&engine, &history, &glossary, options);
    }

    // A repository of config.json and one weights file, sent in `pieces` writes 20 ms apart.
    void serve(const std::string& repo, const std::string& config, int pieces = 1) {
        // The length has to equal the size announced in the listing below, since the tests expect
        // a finished download to report the config's length plus 4000.
        const std::string weights(4000, 'w');
        // The same config text is served at the raw path and as a repository file, so the two
        // cannot disagree about the architecture.
        hub.put("/" + repo + "/raw/main/config.json", {200, config});
        hub.put("/api/models/" + repo + "/tree/main",
                {200, R"([{"path":"config.json","type":"file","size":)" + std::to_string(config.size()) +
                          R"(},{"path":"weights.bin","type":"file","size":4000}])"});
        hub.putFile(repo, "config.json", {200, config});
        hub.putFile(repo, "weights.bin", {200, weights, Answer::Cut::None, 0, pieces});
    }

    // Puts a model in place without a download. An empty config.json is enough for the scan to
    // list it, and the scripted runtime loads it without weights.
    static void install(const QString& id) {
        const QString folder = ModelsFolder::modelDirectory(id);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile config(folder + "/config.json");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    }

    // Qt events are processed while this waits, which lets the detached downloads advance. The 20
    // seconds are an upper limit, and a condition that comes true earlier ends the wait.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20'000); }

    LoopbackHub hub;
    // Kept beside the engine that shares it, so that a test can change the script after the engine
    // has been built.
    std::shared_ptr<ScriptedModelRuntime> runtime = std::make_shared<ScriptedModelRuntime>();
    ModelEngine engine{runtime};
    HistoryStore history;
    GlossaryStore glossary;
    // Declared last and so destroyed first, while the engine and the stores it points to still
    // exist.
    std::unique_ptr<TranslatorViewModel> vm;
};

TEST_F(ModelDownloadsTest, AFinishedDownloadIsListedLoadedAndChosen) {
    serve("org/model", kConfig);
    // An Ollama choice and an old error are set up first, so the checks at the end show that a
    // successful download replaces the one and clears the other.
    vm->selectOllamaModel("aya:8b");
    vm->setLastError(QString("an older error"));
    QList<DownloadProgress> progress;
    QObject::connect(vm.get(), &TranslatorViewModel::downloadProgressChanged,
                     [&] { progress.append(vm->downloadProgress()); });

    awaitTask(vm->downloadModel("org/model"));

    const qint64 total = qint64(kConfig.size()) + 4000;
    // Stops the test here if there are too few reports, because `at(1)` below needs the element to
    // exist.
    ASSERT_GE(progress.size(), 3);
    // The first report comes before the total is known, the second once it is known but no bytes
    // have been counted.
    EXPECT_EQ(progress.at(0), (DownloadProgress{0, std::nullopt}));
    EXPECT_EQ(progress.at(1), (DownloadProgress{0, total}));
    EXPECT_EQ(progress.last(), (DownloadProgress{total, total}));
    EXPECT_FALSE(vm->isDownloading());
    EXPECT_FALSE(vm->downloadingModelId());
    EXPECT_FALSE(vm->lastError());
    EXPECT_EQ(vm->installedModels(), QStringList{"org/model"});
    EXPECT_EQ(vm->engineState(), EngineState::ready("org/model"));
    EXPECT_FALSE(vm->activeOllamaModel());
    EXPECT_EQ(TranslatorViewModel::loadLastUsedModel()->first, "org/model");
}

TEST_F(ModelDownloadsTest, AFailedDownloadSaysWhyBeforeItEndsAndLoadsNothing) {
    serve("org/model", R"({"model_type":"bert"})");
    // With another engine chosen beforehand, the last check can show that a failed download leaves
    // the choice alone.
    vm->selectAppleTranslation();
    std::optional<QString> errorWhenEnded;
    QObject::connect(vm.get(), &TranslatorViewModel::isDownloadingChanged, [&] {
        // The error is read inside the signal handler: a listener that reacts to the end of the
        // download must already find the reason there.
        if (!vm->isDownloading())
            errorWhenEnded = vm->lastError();
    });
    QSignalSpy listed(vm.get(), &TranslatorViewModel::installedModelsChanged);

    awaitTask(vm->downloadModel("org/model"));

    ASSERT_TRUE(errorWhenEnded);
    EXPECT_TRUE(errorWhenEnded->contains("architecture (bert)")) << errorWhenEnded->toStdString();
    EXPECT_EQ(vm->lastError(), errorWhenEnded);
    EXPECT_FALSE(vm->downloadingModelId());
    // A rejected download leaves the list of installed models unannounced as well as unchanged.
    EXPECT_EQ(listed.count(), 0);
    EXPECT_TRUE(vm->useAppleTranslation());
}

TEST_F(ModelDownloadsTest, TypedIdsAndASecondDownloadAreRefusedBeforeAnythingStarts) {
    // An empty id, one without an organisation, a path that climbs out of the folder, one part too
    // many, and a leading space.
    for (const char* id : {"", "model-without-org", "org/../../etc", "org/model/extra", " org/model"}) {
        awaitTask(vm->downloadModel(id));
        EXPECT_FALSE(vm->isDownloading()) << id;
        ASSERT_TRUE(vm->lastError()) << id;
        EXPECT_TRUE(vm->lastError()->contains("organisation/name")) << vm->lastError()->toStdString();
    }
    // The ids were turned down before the hub was contacted.
    EXPECT_TRUE(hub.requests().empty());

    // Forty pieces 20 ms apart take about 0.8 seconds, long enough for the second request to
    // arrive while the first is busy.
    serve("org/slow", kConfig, 40);
    launchDetached(vm->downloadModel("org/slow"), lcApp());
    // No event loop has run since the launch, so the download marks itself as running before its
    // first suspension.
    ASSERT_TRUE(vm->isDownloading());
    const FlowHandle first = vm->downloadTask();
    awaitTask(vm->downloadModel("org/other"));
    EXPECT_EQ(vm->lastError(), "org/slow is still downloading. Wait for it to finish, or cancel it, before "
                               "starting another download.");
    EXPECT_EQ(vm->downloadingModelId(), "org/slow");
    // The refusal must leave the running download's handle in place, since cancelling depends on
    // it.
    EXPECT_EQ(vm->downloadTask(), first);
    ASSERT_TRUE(waitFor([&] { return !vm->isDownloading(); }));
    EXPECT_EQ(vm->installedModels(), QStringList{"org/slow"});
}

TEST_F(ModelDownloadsTest, CancelResetsAtOnceAndTheCancelledTailTouchesNothingNewer) {
    serve("org/first", kConfig, 60);
    serve("org/second", kConfig, 20);
    vm->selectAppleTranslation();
    launchDetached(vm->downloadModel("org/first"), lcApp());
    // A known total means the download is past its opening requests, so the cancel lands in the
    // middle of a transfer.
    ASSERT_TRUE(waitFor([&] { return vm->downloadProgress().total.has_value(); }));

    vm->setLastError(QString("kept"));
    vm->cancelDownload();
    // These checks follow the cancel without any event processing, so `cancelDownload` itself has
    // to reset the state and cannot leave that to the coroutine.
    EXPECT_FALSE(vm->isDownloading());
    EXPECT_FALSE(vm->downloadingModelId());
    EXPECT_EQ(vm->downloadProgress(), DownloadProgress{});
    EXPECT_FALSE(vm->downloadTask());

    // A newer download starts while the first one's stream still has events on the way.
    vm->setLastError(std::nullopt);
    launchDetached(vm->downloadModel("org/second"), lcApp());
    // Only the newer download's own end may end it.
    QList<DownloadProgress> progressAtEnd;
    // Connected after the second start, so that start is not recorded. One entry with the full
    // total is expected; a second entry, or a partial count, would mean the first download's tail
    // had ended the newer one.
    QObject::connect(vm.get(), &TranslatorViewModel::isDownloadingChanged,
                     [&] { progressAtEnd.append(vm->downloadProgress()); });
    ASSERT_TRUE(waitFor([&] { return vm->engineState() == EngineState::ready("org/second"); }));
    const qint64 total = qint64(kConfig.size()) + 4000;
    EXPECT_EQ(progressAtEnd, (QList<DownloadProgress>{{total, total}}));
    EXPECT_FALSE(vm->lastError());

    // Leaves time for late events of the first download, which must neither replace the loaded
    // model nor list the cancelled one.
    QTest::qWait(300);
    EXPECT_EQ(vm->engineState(), EngineState::ready("org/second"));
    EXPECT_FALSE(ModelsFolder::isInstalled("org/first"));
    EXPECT_FALSE(vm->installedModels().contains("org/first"));
}

TEST_F(ModelDownloadsTest, CancelledWithNothingNewerLeavesTheChoiceAndTheError) {
    serve("org/first", kConfig, 60);
    vm->selectAppleTranslation();
    launchDetached(vm->downloadModel("org/first"), lcApp());
    ASSERT_TRUE(waitFor([&] { return vm->downloadProgress().total.has_value(); }));
    // The partial folder is already on disk, so the next checks show that its existence alone does
    // not make a model installed.
    ASSERT_TRUE(QFileInfo::exists(ModelsFolder::modelDirectory("org/first")));
    vm->setLastError(QString("kept"));
    vm->cancelDownload();
    // The transfer stops at once; what it stored is never a model, and the next scan clears it.
    EXPECT_FALSE(ModelsFolder::isInstalled("org/first"));
    // The scan is part of the condition, so it is repeated until the folder has gone.
    ASSERT_TRUE(waitFor([] {
        ModelsFolder::scanInstalledModels();
        return !QFileInfo::exists(ModelsFolder::modelDirectory("org/first"));
    }));
    EXPECT_TRUE(vm->useAppleTranslation());
    // A cancel is not a failure: the earlier message is neither replaced nor cleared.
    EXPECT_EQ(vm->lastError(), "kept");
    EXPECT_EQ(vm->downloadProgress(), DownloadProgress{});
    EXPECT_FALSE(vm->installedModels().contains("org/first"));
}

TEST_F(ModelDownloadsTest, ARunKeepsItsModelToTheEndWhateverIsDownloadedOrChosenMeanwhile) {
    serve("org/new", kConfig);
    install("org/running");
    vm->refreshInstalledModels();
    awaitTask(vm->loadMLXModel("org/running"));
    bool switchedDuringRun = false;
    QObject::connect(vm.get(), &TranslatorViewModel::engineStateChanged, [&] {
        // Once true, the flag stays true, so even a brief switch to another model during the run
        // is remembered until the check after it.
        switchedDuringRun = switchedDuringRun || (vm->isTranslating() && vm->engineState().modelName() != "org/running");
    });
    // Two chunks; the first waits at the gate after its first words.
    ScriptedModelRuntime::Script script{.pieces = {"Uno"}, .pauseAfterPieces = 1};
    // The test keeps its own reference to the gate, because the generation waits on it until
    // `open` is called below.
    const std::shared_ptr<Gate> gate = script.pauseGate;
    runtime->setScript(script);
    // Two paragraphs of 600 characters become two chunks, and each is answered with "Uno", which
    // gives "Uno\n\nUno" at the end.
    vm->setSourceText(QString(600, 'a') + "\n\n" + QString(600, 'b'));
    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return vm->targetText() == "Uno"; }));

    launchDetached(vm->downloadModel("org/new"), lcApp());
    ASSERT_TRUE(waitFor([&] { return !vm->isDownloading() && vm->installedModels().contains("org/new"); }));
    // Five engine poll intervals of 10 ms: enough for the new model's load to go ahead if it did
    // not wait for the run.
    awaitTask(sleepFor(50ms, {}));
    EXPECT_EQ(engine.state().modelName(), "org/running");
    // The running model stays, and says why.
    EXPECT_TRUE(vm->isModelInUse("org/running"));
    vm->deleteModel("org/running");
    EXPECT_TRUE(ModelsFolder::isInstalled("org/running"));
    EXPECT_EQ(vm->lastError(), "running is in use. Delete it once the current translation or load has ended.");

    gate->open();
    // The load of the downloaded model was held back by the run and follows once the run has
    // ended.
    ASSERT_TRUE(waitFor([&] { return vm->engineState() == EngineState::ready("org/new"); }));
    EXPECT_FALSE(switchedDuringRun);
    EXPECT_EQ(vm->targetText(), "Uno\n\nUno");
    // The entry names the model that translated, although another one is loaded by now.
    EXPECT_EQ(history.loadEntry(*vm->currentEntryId()).manifest.modelName, "org/running");
    EXPECT_FALSE(vm->isModelInUse("org/running"));

    // Another engine chosen during a run: the run ends with its own model, the choice stays.
    ScriptedModelRuntime::Script next{.pieces = {"Dos"}, .pauseAfterPieces = 1};
    const std::shared_ptr<Gate> nextGate = next.pauseGate;
    runtime->setScript(next);
    vm->startTranslation();
    ASSERT_TRUE(waitFor([&] { return vm->targetText() == "Dos"; }));
    // This load has to wait for the run, and the Ollama choice made on the next line overtakes it
    // before it can start.
    launchDetached(vm->loadMLXModel("org/running"), lcApp());
    vm->selectOllamaModel("aya:8b");
    EXPECT_TRUE(vm->isModelInUse("org/new"));
    nextGate->open();
    ASSERT_TRUE(waitFor([&] { return !vm->isTranslating(); }));
    awaitTask(sleepFor(50ms, {}));
    EXPECT_EQ(vm->targetText(), "Dos\n\nDos");
    EXPECT_EQ(vm->lastError(), std::nullopt);
    EXPECT_EQ(history.loadEntry(*vm->currentEntryId()).manifest.modelName, "org/new");
    EXPECT_EQ(vm->activeOllamaModel(), "aya:8b");
    EXPECT_EQ(engine.state(), EngineState::ready("org/new")); // the earlier pick gave way to the later one
}

TEST_F(ModelDownloadsTest, DeleteRemovesOnlyAListedModelThatIsNotInUse) {
    install("org/ready");
    install("org/other");
    vm->refreshInstalledModels();
    awaitTask(vm->loadMLXModel("org/ready"));
    ASSERT_EQ(vm->engineState(), EngineState::ready("org/ready"));

    // Translating with it, or loading it, keeps it.
    vm->setIsTranslating(true);
    vm->deleteModel("org/ready");
    vm->setIsTranslating(false);
    // The states are set by hand, so the engine itself is not loading anything. Line by line the
    // view model's view is what decides whether deletion is allowed.
    vm->setEngineState(EngineState::loading("org/other", 0.5));
    vm->deleteModel("org/other");
    // Brings the view model back in step with the engine before the remaining deletions.
    vm->setEngineState(engine.state());
    EXPECT_EQ(vm->installedModels(), (QStringList{"org/other", "org/ready"}));

    // Not listed: nothing but the rescan, whatever the id says.
    QSignalSpy listed(vm.get(), &TranslatorViewModel::installedModelsChanged);
    // The last id would resolve to the folder of an installed model, but it is not the listed
    // spelling, so it must not delete anything.
    for (const char* id : {"org/missing", "../org", "org", "org/ready/../other"})
        vm->deleteModel(id);
    EXPECT_EQ(listed.count(), 0);
    EXPECT_TRUE(QFileInfo::exists(ModelsFolder::modelDirectory("org/other")));

    vm->deleteModel("org/other");
    EXPECT_EQ(vm->engineState(), EngineState::ready("org/ready")) << "another model leaves the engine alone";
    vm->deleteModel("org/ready");
    EXPECT_EQ(vm->engineState(), EngineState::empty());
    // Deleting the loaded model also unloads it from the engine, so no deleted model stays ready
    // for use.
    EXPECT_EQ(engine.state(), EngineState::empty());
    EXPECT_TRUE(vm->installedModels().isEmpty());
    // Once its last model is gone, the organisation's folder goes too.
    EXPECT_FALSE(QFileInfo::exists(ModelsFolder::modelsDirectory() + "/org"));
    // The stored choice outlives the files.
    EXPECT_EQ(TranslatorViewModel::loadLastUsedModel()->first, "org/ready");
}

} // namespace
