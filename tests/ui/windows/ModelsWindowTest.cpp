/*
 * Tests the models window by setting state on the view model and reading back which sections,
 * rows, buttons and texts the window shows. Most tests do not put the window on screen, so they
 * ask whether a widget was hidden rather than whether it is visible. The memory size is given to
 * the window when it is built and decides how recommended models are grouped and which downloads
 * are asked about first. Tests that start downloads point the hub at a local address, and one that
 * follows a link records the address instead of opening it.
 */
#include "ModelsWindow.h"
#include "CatalogueModelRow.h"
#include "FetchProgressView.h"
#include "FormSection.h"
#include "InstalledModelRow.h"
#include "OllamaModelsView.h"
#include "QStringPrinter.h"

#include "DataPaths.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// These six ids are listed in the order the window shows them; the grouping test compares whole
// lists, so their order there matters as much as their spelling.
const QString k4b = "mlx-community/translategemma-4b-it-4bit";
const QString k12b = "mlx-community/translategemma-12b-it-4bit";
const QString kQwen3 = "mlx-community/Qwen3-4B-4bit";
const QString kLlama = "mlx-community/Llama-3.2-3B-Instruct-4bit";
const QString kQwen25 = "mlx-community/Qwen2.5-7B-Instruct-4bit";
const QString kMistral = "mlx-community/Mistral-Nemo-Instruct-2407-4bit";
// An Ollama name, not a repository id: its row belongs to the Ollama section and is absent from
// the two memory groups.
const QString kAya = "aya-expanse:8b";

TranslatorViewModel::Options noServers() {
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl("http://127.0.0.1:9"); // nothing listens: Ollama is not running
    options.preferredLanguages = {"en-US"};
    return options;
}

// Makes a model count as installed: a folder for its id with an empty config.json in it. The view
// model is not told, so a test has to refresh it or show a window afterwards to see the model.
void install(const QString& id) {
    const QString folder = ModelsFolder::modelDirectory(id);
    QDir().mkpath(folder);
    QFile config(folder + "/config.json");
    config.open(QIODevice::WriteOnly);
}

// A child of a window not yet on screen is not visible whatever its state, so isVisible() would be
// false throughout. This looks at the widget's own hidden flag, and a widget inside a hidden
// section may therefore still count as shown.
bool shown(const QWidget* widget) {
    return !widget->isHidden();
}

// Finds a button by its text, for answers such as "Download Anyway" that are checked by their
// wording. The first match is clicked and ends the search; without a match the test is marked
// failed but goes on.
void clickButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button->click();
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Opens no URL: records it.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        // The handler is called by slot name through the meta-object, so this class needs
        // Q_OBJECT, the slot must be called open, and the moc file is included at the end.
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    // The handlers are global and hold this object, so they must be removed before it is gone.
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class ModelsWindowTest : public ::testing::Test {
protected:
    // Starts from empty settings and an empty support folder, so that choices and files of an
    // earlier test do not show up here.
    ModelsWindowTest() {
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
    }

    // A window on a machine with this much memory, not yet on screen.
    std::unique_ptr<ModelsWindow> window(quint64 memoryGB = 16) {
        // The window is handed to the test and not kept as a member, so a test can prepare the
        // view model first and choose the memory. As a local of the test it is destroyed before
        // the view model it points to.
        return std::make_unique<ModelsWindow>(&vm, memoryGB);
    }

    // The view model holds pointers to the three objects above it, so they are declared first and
    // destroyed after it.
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, noServers()};
};

TEST_F(ModelsWindowTest, RecommendedModelsAreGroupedByThisComputersMemory) {
    // Installed models leave both groups. With 8 GiB and k4b and kQwen25 installed, kQwen3 and
    // kLlama remain of those that fit, and k12b and kMistral of those too large.
    const struct {
        quint64 memoryGB;
        QStringList installed, fits, tooLarge;
    } cases[] = {
        {16, {}, {k4b, k12b, kQwen3, kLlama, kQwen25, kMistral}, {}},
        {8, {}, {k4b, kQwen3, kLlama}, {k12b, kQwen25, kMistral}},
        {8, {k4b, kQwen25}, {kQwen3, kLlama}, {k12b, kMistral}},
        {64, {k4b, k12b, kQwen3, kLlama, kQwen25, kMistral}, {}, {}},
    };
    for (const auto& c : cases) {
        vm.setInstalledModels(c.installed);
        // The memory is fixed when a window is built, so each case needs its own, while the view
        // model is shared and gets the case's installed list beforehand.
        const auto models = window(c.memoryGB);
        const std::string what =
            QString("%1 GiB, %2 installed").arg(c.memoryGB).arg(c.installed.size()).toStdString();
        EXPECT_EQ(models->shownCatalogueNames(models->fitSection()), c.fits) << what;
        EXPECT_EQ(models->shownCatalogueNames(models->tooLargeSection()), c.tooLarge) << what;
        // A group with no models hides its whole section, title included.
        EXPECT_EQ(shown(models->fitSection()), !c.fits.isEmpty()) << what;
        EXPECT_EQ(shown(models->tooLargeSection()), !c.tooLarge.isEmpty()) << what;
        EXPECT_EQ(models->installedRowIds(), c.installed) << what;
        EXPECT_EQ(shown(models->noInstalledLabel()), c.installed.isEmpty()) << what;
        for (const QString& name : c.tooLarge)
            EXPECT_TRUE(models->catalogueRow(name)->hasRamWarning()) << name.toStdString();
        for (const QString& name : c.fits)
            EXPECT_FALSE(models->catalogueRow(name)->hasRamWarning()) << name.toStdString();
    }
    EXPECT_EQ(window()->fitSection()->title()->text(), "Recommended for this computer");
    EXPECT_EQ(window(8)->tooLargeSection()->title()->text(), "Larger than this computer's RAM");
}

TEST_F(ModelsWindowTest, OllamaSectionOnlyWhileTheServerAnswers) {
    const auto models = window();
    EXPECT_FALSE(shown(models->ollamaSection()));
    CatalogueModelRow* aya = models->catalogueRow(kAya);

    // The window follows the view model's setters directly; no event loop runs between a change
    // and its check.
    vm.setIsOllamaAvailable(true);
    EXPECT_TRUE(shown(models->ollamaSection()));
    EXPECT_TRUE(shown(aya));
    EXPECT_FALSE(shown(models->noOllamaModelsLabel())) << "a recommended model is left to offer";
    EXPECT_EQ(aya->downloadButton()->accessibleName(), "Download aya-expanse:8b");

    // Sizes are in units of a thousand million bytes, so 4,900,000,000 reads 4.9 GB. A model
    // without a parameter size keeps the dot in front of its size.
    vm.setOllamaModels({{"aya-expanse:8b", 4'900'000'000, "8B"}, {"qwen3:4b", 2'500'000'000, std::nullopt}});
    vm.selectOllamaModel("aya-expanse:8b");
    // Once the recommended model is among the pulled ones, its download row goes away.
    EXPECT_FALSE(shown(aya));
    EXPECT_EQ(models->ollamaRowTexts(),
              (QStringList{"aya-expanse:8b | 8B \u00B7 4.9 GB | \u2713", "qwen3:4b | \u00B7 2.5 GB"}));

    // A longer name that begins with the catalogue's covers it too.
    vm.setOllamaModels({{"aya-expanse:8b-q8_0", 1, std::nullopt}});
    EXPECT_FALSE(shown(aya));
    // "aya:8b" does not begin with "aya-expanse:8b", so the recommendation comes back.
    vm.setOllamaModels({{"aya:8b", 1, std::nullopt}});
    EXPECT_TRUE(shown(aya));

    vm.setIsOllamaAvailable(false);
    EXPECT_FALSE(shown(models->ollamaSection()));
}

// A server that answers without a usable list still has its section, saying what it answered.
TEST_F(ModelsWindowTest, OllamaSectionSaysWhatAnAnsweringServerSaid) {
    const auto models = window();
    // Either an available server or a reported problem is enough to show the section. The second
    // case has the problem alone, and the check after the loop has neither.
    const struct {
        bool available;
        QString problem;
    } cases[] = {
        {true, "Ollama's model list is larger than 16 MiB."},
        {false, "Ollama returned HTTP 503."},
    };
    for (const auto& c : cases) {
        vm.setIsOllamaAvailable(c.available);
        vm.setOllamaProblem(c.problem);
        EXPECT_TRUE(shown(models->ollamaSection())) << c.problem.toStdString();
        EXPECT_TRUE(shown(models->ollamaProblemLabel()));
        EXPECT_EQ(models->ollamaProblemLabel()->text(), c.problem);
        // With a problem to report, the list is unknown rather than empty, so the label for an
        // empty list stays hidden too.
        EXPECT_FALSE(shown(models->noOllamaModelsLabel()));
        EXPECT_FALSE(shown(models->ollamaList()));
    }
    vm.setIsOllamaAvailable(false);
    vm.setOllamaProblem(std::nullopt);
    EXPECT_FALSE(shown(models->ollamaSection()));
}

// 100,000 models are one list view over the view model's list: no widget per model, a few rows
// high, and the chosen one marked.
TEST_F(ModelsWindowTest, ALongOllamaListIsOneListOfRowsMadeOnScreen) {
    QList<OllamaEngine::OllamaModel> pulled;
    for (int i = 0; i < 100'000; ++i)
        pulled.append({QString("model-%1:latest").arg(i), 4'920'000'000, "8B"});
    // All state is set before the window is built, so this also covers a window that finds the
    // list and the choice already there.
    vm.setIsOllamaAvailable(true);
    vm.setOllamaModels(pulled);
    vm.selectOllamaModel("model-99999:latest");
    const auto models = window();
    // One widget per model would give at least 100,000 here, far over the limit.
    EXPECT_LT(models->findChildren<QWidget*>().size(), 500);
    EXPECT_LT(models->ollamaList()->sizeHint().height(), 500) << "a few rows high; the rest scroll";
    const QStringList rows = models->ollamaRowTexts();
    // An assertion, since first() and last() below need a list that is not empty.
    ASSERT_EQ(rows.size(), 100'000);
    // 4,920,000,000 bytes are rounded to one decimal, 4.9 GB.
    EXPECT_EQ(rows.first(), "model-0:latest | 8B \u00B7 4.9 GB");
    EXPECT_EQ(rows.last(), "model-99999:latest | 8B \u00B7 4.9 GB | \u2713");
}

TEST_F(ModelsWindowTest, SystemTranslationRowFollowsThePairAndTheChoice) {
    const auto models = window();
    EXPECT_EQ(models->systemSubtitle()->text(), "Not available for the current language pair");
    // The status mark has two meanings, told apart by its tooltip: with a text it says the pair is
    // not available, without one it is the check of the chosen engine. It is hidden when the pair
    // is available but not chosen.
    EXPECT_TRUE(shown(models->systemStatus()));
    EXPECT_TRUE(models->systemStatus()->toolTip().startsWith("Not available for the current language pair"));
    vm.setAppleTranslationAvailable(true);
    EXPECT_TRUE(models->systemSubtitle()->text().startsWith("Apertium on this computer"));
    EXPECT_FALSE(shown(models->systemStatus()));
    vm.selectAppleTranslation();
    vm.setAppleTranslationAvailable(false); // the choice shows its check even for a pair it lacks
    EXPECT_TRUE(shown(models->systemStatus()));
    EXPECT_TRUE(models->systemStatus()->toolTip().isEmpty());
}

// Walks one window through seven states of the engine and checks two rows against each. Row a is
// the model the engine names and row b a bystander, which shows whether a state blocks one
// deletion or both.
TEST_F(ModelsWindowTest, InstalledRowsShowTheirStateAndWhenTheyMayBeDeleted) {
    vm.setInstalledModels({"org/a", "org/b"});
    const auto models = window();
    InstalledModelRow* a = models->installedRow("org/a");
    InstalledModelRow* b = models->installedRow("org/b");
    using Status = InstalledModelRow::Status;
    // A load or a translation blocks deleting the model in use, a, and leaves b free; a download
    // blocks both. An error text is shown whatever the status: "ready with an old error" stays
    // Active with its error label visible.
    const struct {
        const char* what;
        EngineState state;
        bool ollama, translating, downloading, hasError;
        Status status;
        bool deleteA, deleteB;
    } cases[] = {
        {"ready", EngineState::ready("org/a"), false, false, false, false, Status::Active, true, true},
        {"ready with an old error", EngineState::ready("org/a"), false, false, false, true, Status::Active,
         true, true},
        {"an Ollama model is chosen", EngineState::ready("org/a"), true, false, false, false, Status::None,
         true, true},
        {"loading", EngineState::loading("org/a", 0.3), false, false, false, true, Status::Loading, false,
         true},
        {"translating", EngineState::ready("org/a"), false, true, false, false, Status::Active, false, true},
        {"failed", EngineState::failed("x"), false, false, false, true, Status::Failed, true, true},
        {"a download runs", EngineState::empty(), false, false, true, false, Status::None, false, false},
    };
    for (const auto& c : cases) {
        // Every case sets all five properties, so nothing carries over from the case before.
        vm.setActiveOllamaModel(c.ollama ? std::optional<QString>("aya:8b") : std::nullopt);
        vm.setEngineState(c.state);
        vm.setIsTranslating(c.translating);
        vm.setIsDownloading(c.downloading);
        vm.setModelErrors(c.hasError ? ModelErrors{{"org/a", "The weights are incomplete."}} : ModelErrors{});
        EXPECT_EQ(a->status(), c.status) << c.what;
        EXPECT_EQ(shown(a->loadingIndicator()), c.status == Status::Loading) << c.what;
        EXPECT_EQ(shown(a->errorLabel()), c.hasError) << c.what;
        EXPECT_EQ(a->deleteButton()->isEnabled(), c.deleteA) << c.what;
        EXPECT_EQ(b->deleteButton()->isEnabled(), c.deleteB) << c.what;
        // Deletion is also off during a download, but then the model is not in use, so the tooltip
        // stays "Delete a", with the part of the id after the slash.
        const bool inUse = !c.deleteA && !c.downloading;
        EXPECT_EQ(a->deleteButton()->toolTip(), inUse ? "In use until the current translation or load ends" : "Delete a")
            << c.what;
    }
    EXPECT_EQ(a->deleteButton()->accessibleName(), "Delete a");

    // The list changes: kept rows stay the same widgets, in the new order.
    vm.setInstalledModels({"org/c", "org/b"});
    // The new model comes first and b keeps its widget. The row for a has been dropped, so the
    // pointer to it must not be used from here on.
    EXPECT_EQ(models->installedRowIds(), (QStringList{"org/c", "org/b"}));
    EXPECT_EQ(models->installedRow("org/b"), b);
    EXPECT_FALSE(models->installedRow("org/a"));
}

TEST_F(ModelsWindowTest, OneFetchAtATime) {
    vm.setIsOllamaAvailable(true);
    const auto models = window();
    // An empty field disables the custom button by itself; with text in it, the button reflects
    // the running fetches alone.
    models->customRepoField()->setText("org/custom");
    const auto enabled = [&] {
        return QList<bool>{models->catalogueRow(k4b)->downloadButton()->isEnabled(),
                           models->catalogueRow(kAya)->downloadButton()->isEnabled(),
                           models->customDownloadButton()->isEnabled()};
    };
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true}));
    vm.setIsPullingOllama(true);
    // An Ollama pull blocks further Ollama pulls and leaves repository downloads free, while a
    // repository download blocks all three buttons.
    EXPECT_EQ(enabled(), (QList<bool>{true, false, true}));
    vm.setIsPullingOllama(false);
    vm.setIsDownloading(true);
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false}));
}

TEST_F(ModelsWindowTest, TheFetchedRowShowsItsProgressAndCancel) {
    const auto models = window();
    CatalogueModelRow* row = models->catalogueRow(kQwen3);
    FetchProgressView* progress = row->progressView();
    // A row needs both to show progress: a download must be running and its id must be the row's
    // own. The k4b row below stays as it was.
    vm.setIsDownloading(true);
    vm.setDownloadingModelId(kQwen3);
    EXPECT_FALSE(shown(row->downloadButton()));
    EXPECT_TRUE(shown(progress));
    EXPECT_TRUE(shown(progress->spinner())) << "no size yet";
    vm.setDownloadProgress({1'250'000'000, 2'500'000'000});
    EXPECT_FALSE(shown(progress->spinner()));
    // Half of the total stands at 500, so the bar counts in thousandths. The text rounds 1.25 GB
    // to 1.3 GB.
    EXPECT_EQ(progress->bar()->value(), 500);
    EXPECT_EQ(progress->counts()->text(), "1.3 GB / 2.5 GB");
    EXPECT_FALSE(shown(models->catalogueRow(k4b)->progressView()));

    // The Custom Model field compares its trimmed text.
    models->customRepoField()->setText("  mlx-community/Qwen3-4B-4bit\n");
    // The field's text without its spaces and line break equals the id being downloaded, so two
    // places show the same progress at once.
    EXPECT_TRUE(shown(models->customProgress()));
    EXPECT_FALSE(shown(models->customDownloadButton()));

    // Cancelling from the row resets the view model: no download is running and the progress is
    // back to its default value.
    progress->cancelButton()->click();
    EXPECT_FALSE(vm.isDownloading());
    EXPECT_EQ(vm.downloadProgress(), DownloadProgress{});
    EXPECT_TRUE(shown(row->downloadButton()));
    EXPECT_EQ(progress->cancelButton()->accessibleName(), "Cancel download");
}

TEST_F(ModelsWindowTest, LargerModelsAreAskedAboutFirst) {
    // Accepted downloads really start here; a local address keeps their requests on this machine.
    qputenv("HF_ENDPOINT", "http://127.0.0.1:9");
    const auto small = window(8);
    // The same figure as the minimum fits.
    small->requestDownload(kQwen3, false);
    // The model asks for 8 GB and the machine has 8: equal is enough, and the download starts
    // without a question.
    EXPECT_FALSE(small->confirmation());
    EXPECT_EQ(vm.downloadingModelId(), kQwen3);
    // Ends the fetch before the next step, as a running download blocks another one.
    vm.cancelDownload();

    small->requestDownload(k12b, false);
    QMessageBox* box = small->confirmation();
    // 16 GB needed against 8 present, so a dialog comes first and nothing is fetched until it is
    // answered.
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "This model may be too large");
    EXPECT_EQ(box->informativeText(),
              k12b + " needs roughly 16 GB of RAM to run smoothly. This computer has 8 GB. It may "
                     "run slowly, swap heavily, or fail to load.");
    box->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(vm.isDownloading());

    small->requestDownload(k12b, false);
    clickButton(small->confirmation(), "Download Anyway");
    EXPECT_FALSE(small->confirmation()->isVisible());
    EXPECT_EQ(vm.downloadingModelId(), k12b);
    vm.cancelDownload();

    const auto tiny = window(4);
    // The second argument tells an Ollama name from a repository id. The same memory rule holds
    // for both: 8 GB needed, 4 present.
    tiny->requestDownload(kAya, true);
    ASSERT_TRUE(tiny->confirmation());
    EXPECT_TRUE(tiny->confirmation()->informativeText().startsWith("aya-expanse:8b needs roughly 8 GB"));
    tiny->confirmation()->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(vm.isPullingOllama());

    // A typed id is never compared with the memory, even a catalogue one.
    small->customRepoField()->setText(k12b);
    small->customDownloadButton()->click();
    // No question is pending whether the earlier dialog has already been destroyed or is merely
    // hidden.
    EXPECT_FALSE(small->confirmation() && small->confirmation()->isVisible());
    EXPECT_EQ(vm.downloadingModelId(), k12b);
    vm.cancelDownload();
}

TEST_F(ModelsWindowTest, CustomFieldTakesTheTrimmedIdAndBlanksDoNothing) {
    qputenv("HF_ENDPOINT", "http://127.0.0.1:9");
    const auto models = window();
    QLineEdit* field = models->customRepoField();
    EXPECT_FALSE(models->customDownloadButton()->isEnabled());
    EXPECT_EQ(field->placeholderText(), "e.g. mlx-community/Mistral-7B-Instruct-v0.3-4bit");
    field->setText("   ");
    // Spaces are enough to enable the button, as it looks at the text untrimmed; the request trims
    // it and does nothing when no text remains, without an error.
    EXPECT_TRUE(models->customDownloadButton()->isEnabled());
    models->customDownloadButton()->click();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(vm.isDownloading());
    EXPECT_FALSE(vm.lastError());

    field->setText(" org/model \t");
    // Return in the field does the same as the button.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(vm.downloadingModelId(), "org/model");
    EXPECT_EQ(field->text(), " org/model \t") << "left as typed";
    vm.cancelDownload();

    // A malformed id is refused by the download itself, which says why, under the field.
    field->setText("not a repository");
    models->customDownloadButton()->click();
    // The id is refused before a download starts, so there is nothing to cancel and the error is
    // there at once.
    EXPECT_FALSE(vm.isDownloading());
    EXPECT_TRUE(shown(models->lastErrorLabel()));
    EXPECT_TRUE(models->lastErrorLabel()->text().contains("organisation/name"));
}

TEST_F(ModelsWindowTest, DeleteAsksFirstThenRemovesTheFolder) {
    install(kQwen3);
    install("org/other");
    // The folders were made behind the view model's back; without this the window would have no
    // rows for them.
    vm.refreshInstalledModels();
    const auto models = window();
    models->installedRow(kQwen3)->deleteButton()->click();
    QMessageBox* box = models->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Delete this model?");
    EXPECT_EQ(box->informativeText(),
              "This will remove " + kQwen3 + " from disk. You can re-download it later.");
    // Return answers Cancel: nothing is deleted by a key pressed out of habit.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    // The folder is still on disk, which shows that Cancel did more than close the dialog over a
    // deletion already begun.
    EXPECT_TRUE(ModelsFolder::isInstalled(kQwen3));

    models->installedRow(kQwen3)->deleteButton()->click();
    clickButton(models->confirmation(), "Delete");
    // The folder has gone by the time the click returns, and the window's lists have followed
    // without a refresh from the test.
    EXPECT_FALSE(ModelsFolder::isInstalled(kQwen3));
    EXPECT_EQ(models->installedRowIds(), QStringList{"org/other"});
    // A count of one also rules out a second row for the same model; 16 GB is the default memory,
    // so it returns to the group that fits.
    EXPECT_EQ(models->shownCatalogueNames(models->fitSection()).count(kQwen3), 1)
        << "back among the recommended";
}

TEST_F(ModelsWindowTest, EachOpeningRescansAndTheHubLinkFollowsTheEndpoint) {
    qputenv("HF_ENDPOINT", "http://127.0.0.1:8123/hub");
    // Must be in place before the link is used, or the desktop's browser would be opened.
    UrlRecorder urls;
    const auto models = window();
    // Installed after the window was built and without a refresh, so the row below can come only
    // from the rescan when the window is shown.
    install("org/late");
    models->show();
    EXPECT_EQ(models->installedRowIds(), QStringList{"org/late"});
    // The signal is sent with an empty link, so the address must come from the window and the
    // endpoint. The endpoint's own path is kept: /hub becomes /hub/models, followed by the search.
    models->hubLink()->linkActivated(QString());
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(
        urls.opened.first(),
        QUrl("http://127.0.0.1:8123/hub/models?pipeline_tag=translation&sort=trending&search=mlx-community"));
    // Without the variable the public hub is used; removing it also keeps this endpoint from
    // reaching later tests in the same process.
    qunsetenv("HF_ENDPOINT");
    EXPECT_EQ(ModelsWindow::hubModelSearchUrl().host(), "huggingface.co");
}

} // namespace

#include "ModelsWindowTest.moc"
