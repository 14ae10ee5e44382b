// The main window's ways to the models: the first-run routing, the Ollama prompts with their wait,
// and the download pill.
#include "AppCommands.h"
#include "AuxiliaryWindows.h"
#include "DownloadPill.h"
#include "FirstLaunchWizard.h"
#include "MainWindow.h"
#include "MainWindowSetup.h"
#include "OllamaPrompts.h"
#include "QStringPrinter.h"
#include "ScriptedProgram.h"
#include "TranslateBar.h"
#include "WelcomeSheet.h"

#include "AwaitTask.h"
#include "HttpTestServer.h"
#include "TranslatorViewModel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// An Ollama server whose /api/tags gives no answer (the connection closes before it) until the
// given request, then lists one model. Or, while `refusal` says so, it answers with something else.
class ScriptedOllama {
public:
    // A value other than None wins over answersFrom: the handler looks at the refusal first and
    // returns, so a refused request is not counted in `requests`.
    enum class Refusal { None, Status503, OversizedList };
    // Atomic because httplib runs the handler on its own threads while the test reads and writes
    // these three values from the test's thread.
    std::atomic<int> requests = 0;
    std::atomic<int> answersFrom = 1;
    std::atomic<Refusal> refusal = Refusal::None;

    ScriptedOllama() {
        // A list of 17 MiB that is otherwise fine, made once: the answer then starts at once.
        m_oversized = R"({"models":[{"name":"aya:8b","size":5000})";
        // 17u << 20 is 17,825,792 bytes, past the 16 MiB (16,777,216 bytes) named in the error the
        // start-up test expects. The closing brackets follow the loop, so the list is valid JSON
        // and its size is the one reason to refuse it.
        while (m_oversized.size() < (17u << 20))
            m_oversized += R"(,{"name":"some-model:latest","size":5000})";
        m_oversized += "]}";
        m_http.server().Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
            if (refusal == Refusal::Status503) {
                res.status = 503;
                return;
            }
            if (refusal == Refusal::OversizedList) {
                res.set_content(m_oversized, "application/json");
                return;
            }
            // Counts first, then compares: with answersFrom at 3, requests 1 and 2 are dropped and
            // the third gets the list. With 1, the very first request is answered.
            if (++requests < answersFrom) {
                // Announces 1000 bytes, but the provider returns false before writing one, so
                // httplib gives up and closes the connection. The client is left with a broken
                // transfer rather than an HTTP error status.
                res.set_content_provider(1000, "application/json",
                                         [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            }
            res.set_content(R"({"models":[{"name":"aya:8b","size":5000}]})", "application/json");
        });
        m_http.start();
    }
    QUrl url() const { return m_http.url(QString()); }

private:
    // Declared before m_http, so it is destroyed after it: the handler refers to this string for
    // as long as the server exists.
    std::string m_oversized;
    HttpTestServer m_http;
};

// An `ollama` command first on PATH while it lives: Ollama counts as installed.
class InstalledOllama {
public:
    InstalledOllama()
        : m_path(qgetenv("PATH")) {
        // The command is found by its name, so the script gets a link called `ollama` in its own
        // folder; that folder then goes in front of the old PATH, where it wins over a real
        // installation.
        QFile::link(m_program.path(), m_program.filePath("ollama"));
        qputenv("PATH", QFileInfo(m_program.path()).absolutePath().toUtf8() + ':' + m_path);
    }
    // The environment belongs to the whole process: without this, later tests would still search
    // the script's folder.
    ~InstalledOllama() { qputenv("PATH", m_path); }

private:
    ScriptedProgram m_program{"exit 0\n"};
    QByteArray m_path;
};

// Stands in for the browser: while it lives, https addresses given to QDesktopServices land in
// `opened`. The destructor must take the handler back, or Qt would go on calling a destroyed
// object. The handler is invoked by its name, so `open` has to stay a slot and the class needs its
// moc output, included at the end.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Runs a main window against the scripted server, translating from English to Turkish. A test sets
// up the server and the remembered model first and then calls startUp() or a prompt, since both
// are read while those run.
class MainWindowModelsTest : public ::testing::Test {
protected:
    MainWindowModelsTest() {
        vm.setSourceLang("en");
        vm.setTargetLang("tr");
    }

    // The windows asked for since the fixture was built, in order. The spy is not emptied between
    // steps, so a test that clicks twice sees both requests.
    QList<WindowId> requested() const {
        QList<WindowId> ids;
        for (const QList<QVariant>& call : windowRequests)
            ids.append(call.at(0).value<WindowId>());
        return ids;
    }
    // Sorted, because QMessageBox orders its buttons by the platform's conventions; the expected
    // lists are therefore alphabetical, not in screen order.
    QStringList buttonTexts() const {
        QStringList texts;
        for (const QAbstractButton* button : prompts()->box()->buttons())
            texts.append(button->text());
        texts.sort();
        return texts;
    }
    OllamaPrompts* prompts() const { return window.ollamaPrompts(); }
    // The 10 is the number of checks before the wait gives up: the "never answers" case below
    // counts exactly 10 requests.
    static OllamaPrompts::Timings quickWait() { return {5ms, 10}; }

    // The order of these members matters. The server must be running before `setup` takes its
    // address, `vm` and `window` refer into `setup`, and the spy needs the window. Destruction
    // goes the other way, so the server outlives the window that may still be asking it.
    ClearedData cleared;
    ScriptedOllama ollama;
    MainWindowSetup setup{ollama.url()};
    TranslatorViewModel& vm = setup.vm;
    MainWindow& window = setup.window;
    QSignalSpy windowRequests{&window, &MainWindow::windowRequested};
};

TEST_F(MainWindowModelsTest, AFirstRunWithNoEngineOpensTheModelsWindow) {
    // No test comes near 1000 requests, so this stands for a server that does not answer at all.
    ollama.answersFrom = 1000;
    awaitTask(window.startUp());
    EXPECT_EQ(vm.engineState(), EngineState::empty());
    EXPECT_EQ(requested(), QList<WindowId>{WindowId::Models});
    EXPECT_FALSE(prompts()->box()->isVisible());
}

// Needs real windows: the request is connected to AuxiliaryWindows, so the models window truly
// opens and could take the focus from the wizard.
TEST_F(MainWindowModelsTest, OnAFirstLaunchTheModelsWindowWaitsBehindTheWizard) {
    ollama.answersFrom = 1000;
    AuxiliaryWindows windows(&vm);
    QObject::connect(&window, &MainWindow::windowRequested, &windows, &AuxiliaryWindows::open);
    window.show();
    FirstLaunchWizard* wizard = window.welcome()->wizard();
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));

    awaitTask(window.startUp());
    ASSERT_TRUE(windows.window(WindowId::Models));
    EXPECT_TRUE(windows.window(WindowId::Models)->isVisible());
    // Activation arrives through the event loop. The short wait gives a late change of the active
    // window time to happen, so that the check after it would catch it.
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeWindow(), wizard);
}

// The difference from the first-run test is the remembered Ollama model: with one saved, the
// silent server leads to the question and to no window request.
TEST_F(MainWindowModelsTest, AGoneOllamaEngineAsksInsteadOfOpeningTheModels) {
    ollama.answersFrom = 1000;
    TranslatorViewModel::saveLastUsedModel("aya:8b", "ollama");
    awaitTask(window.startUp());
    EXPECT_TRUE(prompts()->box()->isVisible());
    EXPECT_EQ(prompts()->box()->windowTitle(), "Ollama Not Running");
    EXPECT_TRUE(requested().isEmpty());
}

// A server that answers is never called not running or not installed: what it said is told, and
// a list too large to read keeps the last model, which it may well hold.
TEST_F(MainWindowModelsTest, AtStartUpAServerThatAnswersIsToldForWhatItSaid) {
    const struct {
        ScriptedOllama::Refusal refusal;
        std::optional<QString> error;
        std::optional<QString> chosen;
    } cases[] = {
        {ScriptedOllama::Refusal::Status503, "Ollama returned HTTP 503.", std::nullopt},
        {ScriptedOllama::Refusal::OversizedList, "Ollama's model list is larger than 16 MiB.", "aya:8b"},
    };
    for (const auto& c : cases) {
        // The view model lives through both cases, so the error of the first is removed before the
        // second is judged.
        vm.setLastError(std::nullopt);
        ollama.refusal = c.refusal;
        TranslatorViewModel::saveLastUsedModel("aya:8b", "ollama");
        awaitTask(window.startUp());
        EXPECT_FALSE(prompts()->box()->isVisible()) << c.error->toStdString();
        EXPECT_EQ(vm.lastError(), c.error);
        EXPECT_EQ(vm.ollamaProblem(), c.error);
        EXPECT_EQ(vm.activeOllamaModel(), c.chosen);
        // Even the 503 case, which selects no model, must leave the remembered one stored, so that
        // a later start can restore it.
        EXPECT_EQ(QSettings().value("lastUsedModel").toString(), "aya:8b");
    }
}

// The server answers, so it is not called "not running": the model is what is gone.
TEST_F(MainWindowModelsTest, ARemovedOllamaModelIsToldAndReplacedAtStartUp) {
    // The scripted list holds just aya:8b, so the remembered gone:1b cannot be found and the
    // listed model takes its place.
    TranslatorViewModel::saveLastUsedModel("gone:1b", "ollama");
    awaitTask(window.startUp());
    EXPECT_FALSE(prompts()->box()->isVisible());
    EXPECT_EQ(vm.activeOllamaModel(), QString("aya:8b"));
    EXPECT_EQ(vm.lastError(), QString("The Ollama model gone:1b is no longer installed. aya:8b is selected instead."));
    EXPECT_TRUE(requested().isEmpty());
}

TEST_F(MainWindowModelsTest, ARestoredEngineRoutesNowhere) {
    // Neither the requests nor the window are reset between the two engines, so the second pass
    // also shows that the first left nothing behind.
    for (const auto& [model, type] : {std::pair{"apple", "apple"}, std::pair{"aya:8b", "ollama"}}) {
        TranslatorViewModel::saveLastUsedModel(model, type);
        awaitTask(window.startUp());
        EXPECT_TRUE(vm.engineState().is(EngineState::Kind::Ready)) << type;
        EXPECT_TRUE(requested().isEmpty()) << type;
        EXPECT_FALSE(prompts()->box()->isVisible()) << type;
    }
}

// No InstalledOllama lives here, so the prompt takes its "not installed" form, whose first button
// leads to the download page. The recorder must exist before the click, or the address would go to
// the desktop.
TEST_F(MainWindowModelsTest, NotInstalledOffersTheDownloadPage) {
    UrlRecorder urls;
    prompts()->showNotRunning();
    EXPECT_EQ(prompts()->box()->text(), "Ollama isn't installed on this computer.");
    EXPECT_EQ(buttonTexts(), (QStringList{"Cancel", "Choose Another Model", "Download Ollama"}));
    prompts()->firstButton()->click();
    EXPECT_EQ(urls.opened, QList<QUrl>{OllamaPrompts::kDownloadPage});
    EXPECT_FALSE(prompts()->box()->isVisible());

    // The first click closed the box, so it is shown again to try the other button.
    prompts()->showNotRunning();
    prompts()->chooseAnotherButton()->click();
    EXPECT_EQ(requested(), QList<WindowId>{WindowId::Models});
}

// The flag and the box are tied both ways: raising the flag shows the box, and Cancel lowers the
// flag. If it stayed raised, setting it to true again would be no change and a second loss could
// go untold.
TEST_F(MainWindowModelsTest, ALostConnectionIsToldOnceAndTheFlagLowersWhenClosed) {
    InstalledOllama installed;
    vm.setOllamaConnectionLost(true);
    ASSERT_TRUE(prompts()->box()->isVisible());
    EXPECT_EQ(prompts()->box()->windowTitle(), "Ollama Connection Lost");
    EXPECT_EQ(prompts()->box()->text(), "Ollama stopped responding. Would you like to restart it?");
    EXPECT_EQ(buttonTexts(), (QStringList{"Cancel", "Choose Another Model", "Launch Ollama"}));
    prompts()->box()->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(vm.ollamaConnectionLost());
    vm.setOllamaConnectionLost(true);
    EXPECT_TRUE(prompts()->box()->isVisible()) << "a new loss is told again";

    // The box is still open from the second loss; asking now must replace its text rather than
    // keep the old question.
    prompts()->showNotRunning();
    EXPECT_EQ(prompts()->box()->text(), "Ollama isn't running. Would you like to launch it?");
}

TEST_F(MainWindowModelsTest, LaunchingWaitsForTheServerThenSelectsTheModelOrAnother) {
    InstalledOllama installed;
    TranslatorViewModel::saveLastUsedModel("aya:8b", "ollama");
    // Checks 1 and 2 are dropped and the third is answered; fetching the model list is request 4.
    ollama.answersFrom = 3;
    awaitTask(OllamaPrompts::waitForOllama(&vm, quickWait()));
    EXPECT_EQ(vm.activeOllamaModel(), QString("aya:8b"));
    EXPECT_EQ(ollama.requests, 4) << "three checks, then the model list";
    EXPECT_FALSE(vm.lastError());

    // A server that comes up without the model: the user is told, and another one is chosen.
    vm.setActiveOllamaModel(std::nullopt);
    // The counter already stands past answersFrom, so the server answers at once this time and
    // only the missing model is left to deal with.
    TranslatorViewModel::saveLastUsedModel("gone:1b", "ollama");
    awaitTask(OllamaPrompts::waitForOllama(&vm, quickWait()));
    EXPECT_EQ(vm.activeOllamaModel(), QString("aya:8b"));
    EXPECT_EQ(vm.lastError(), QString("The Ollama model gone:1b is no longer installed. aya:8b is selected instead."));
}

TEST_F(MainWindowModelsTest, WithNoBrowserTheDownloadAddressIsShownToCopy) {
    // The offscreen platform opens no address, as a machine without a browser.
    prompts()->showNotRunning();
    prompts()->firstButton()->click();
    QMessageBox* address = nullptr;
    // The address comes in a second message box below the same window, so the search skips the
    // prompt's own box and waits until another one is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box != prompts()->box() && box->isVisible())
                address = box;
        return address != nullptr;
    }));
    EXPECT_TRUE(address->text().contains(OllamaPrompts::kDownloadPage.toString())) << address->text().toStdString();
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// In the last two rows the server answers the first check and then gives its list, which makes 2
// requests, yet no Ollama model may be selected.
TEST_F(MainWindowModelsTest, TheWaitGivesUpOrLeavesTheEngineAlone) {
    const struct {
        const char* what;
        int answersFrom;
        const char* stored;
        bool translating;
        int requests;
    } cases[] = {
        {"never answers", 1000, "aya:8b", false, 10},
        {"the last engine was an MLX model", 1, "org/model", false, 2},
        {"a translation runs", 1, "aya:8b", true, 2},
    };
    for (const auto& c : cases) {
        // The server counts on through the whole test, so each case starts again from zero to
        // compare its own requests.
        ollama.requests = 0;
        ollama.answersFrom = c.answersFrom;
        TranslatorViewModel::saveLastUsedModel(c.stored, "mlx");
        vm.setIsTranslating(c.translating);
        awaitTask(OllamaPrompts::waitForOllama(&vm, quickWait()));
        EXPECT_FALSE(vm.activeOllamaModel()) << c.what;
        EXPECT_EQ(ollama.requests, c.requests) << c.what;
    }
}

// A pull wins over a download for the title. The fraction is the pull's when its total is known (3
// of 4 gives 0.75), else the download's (50 of 200 gives 0.25); a total of 0 gives none, and the
// spinner shows instead. Titles drop the organisation before the slash, and a pull without a name
// reads "Downloading…".
TEST_F(MainWindowModelsTest, DownloadPillShowsThePullFirstAndOpensTheModels) {
    DownloadPill* pill = window.translateBar()->downloadPill();
    EXPECT_TRUE(pill->isHidden());
    const struct {
        bool downloading;
        std::optional<QString> id;
        DownloadProgress download;
        bool pulling;
        std::optional<QString> pulled;
        PullCounts pull;
        std::optional<double> fraction;
        QString title;
    } cases[] = {
        {true, "mlx-community/Qwen3-4B-4bit", {}, false, {}, {}, std::nullopt, "Qwen3-4B-4bit"},
        {true, "mlx-community/Qwen3-4B-4bit", {50, 200}, false, {}, {}, 0.25, "Qwen3-4B-4bit"},
        {true, "no-organisation", {0, 0}, false, {}, {}, std::nullopt, "no-organisation"},
        {true, "org/a", {50, 200}, true, "aya:8b", {0, 0}, 0.25, "aya:8b"},
        {true, "org/a", {50, 200}, true, "aya:8b", {3, 4}, 0.75, "aya:8b"},
        {false, {}, {}, true, std::nullopt, {}, std::nullopt, "Downloading\u2026"},
    };
    // Each row sets all six values, since the view model keeps whatever the row before left in it.
    for (const auto& c : cases) {
        vm.setIsDownloading(c.downloading);
        vm.setDownloadingModelId(c.id);
        vm.setDownloadProgress(c.download);
        vm.setIsPullingOllama(c.pulling);
        vm.setPullingOllamaModel(c.pulled);
        vm.setOllamaPullProgress(c.pull);
        EXPECT_FALSE(pill->isHidden()) << c.title.toStdString();
        EXPECT_EQ(DownloadPill::progressFraction(vm), c.fraction) << c.title.toStdString();
        EXPECT_EQ(pill->titleLabel()->text(), c.title);
        EXPECT_EQ(pill->spinner()->isHidden(), c.fraction.has_value()) << c.title.toStdString();
    }
    pill->click();
    EXPECT_EQ(requested(), QList<WindowId>{WindowId::Models});
    // The pill goes once neither a download nor a pull is running.
    vm.setIsDownloading(false);
    vm.setIsPullingOllama(false);
    EXPECT_TRUE(pill->isHidden());
}

} // namespace

#include "MainWindowModelsTest.moc"
