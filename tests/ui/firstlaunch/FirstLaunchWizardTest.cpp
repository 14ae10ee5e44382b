/*
 * Drives the first launch wizard through simulated clicks and keys, and checks both what its pages
 * show and what reaches the view model behind it. The fixture builds the scripted engine, the
 * stores, the view model and the loopback Hub before the wizard, then a test calls open() with a
 * target language, often serve() to put a model on the Hub, and reachEngineStep() to walk to the
 * engine choice. The target steers the path: with Spanish the system translation is the starting
 * choice, with Turkish it is the on-device model, so that continuing leads into a download.
 * HF_ENDPOINT is process-wide state that joins the Hub to the download code. The last suite leaves
 * the bare wizard and checks it as the child of a main window, where a saved setting decides
 * whether it appears.
 */
#include "FirstLaunchWizard.h"

#include "BusySpinner.h"
#include "ByteCount.h"
#include "CatalogueModelRow.h"
#include "DownloadPage.h"
#include "EngineCard.h"
#include "EnginePage.h"
#include "LanguagePicker.h"
#include "LanguagesPage.h"
#include "MainWindow.h"
#include "ModelsWindow.h"
#include "StepDots.h"
#include "TryItOutPage.h"
#include "ViewModelFixture.h"
#include "WelcomeSheet.h"
#include "WrappedLabel.h"

#include "DataPaths.h"
#include "Flow.h"
#include "hub/LoopbackHub.h"
#include "model/ScriptedModelRuntime.h"
#include "Logging.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Step = FirstLaunchWizard::Step;
using EngineChoice = FirstLaunchWizard::EngineChoice;
using Answer = LoopbackHub::Answer;

// The model ids as the wizard is expected to choose them: the 4b one on the fixture's 8 GB
// machine, the 12b one from 16 GB.
const QString kSmallModel = "mlx-community/translategemma-4b-it-4bit";
const QString kLargeModel = "mlx-community/translategemma-12b-it-4bit";
// Its 22 bytes count towards the download total, so expected totals are worked out from size() and
// follow a change of this text.
const std::string kConfig = R"({"model_type":"qwen3"})";

// Runs the event loop while it waits, which lets downloads and checks make progress. After 20
// seconds it gives up and returns false, so callers assert on the result.
bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20'000); }

// Reads the language code stored behind each row rather than its visible label, in list order.
QStringList offeredCodes(LanguagePicker* picker) {
    QStringList codes;
    for (int row = 0; row < picker->comboBox()->count(); ++row)
        codes.append(picker->comboBox()->itemData(row).toString());
    return codes;
}

// The wizard over nothing, on the shared objects with the scripted system translation (English
// and Spanish only), an on-device runtime that loads any model, a machine of 8 GB and a local
// stand-in for the model Hub.
class FirstLaunchWizardTest : public ::testing::Test {
protected:
    // The body runs once the members exist, so the Hub can already give its address, and each test
    // starts with the variable pointing there even after a test that changed it. The 8 GB make the
    // small model the one on offer, whatever machine runs the tests.
    FirstLaunchWizardTest() {
        qputenv("HF_ENDPOINT", hub.endpoint());
        vm.setSourceLang("en");
        wizard.setMemoryForTesting(8);
    }

    // Shows the wizard over the view model's pair English to the target.
    void open(const QString& target) {
        // Set before the wizard shows, because its language lists are seeded from the view model.
        vm.setTargetLang(target);
        wizard.show();
    }

    // A repository of config.json and a weights file; the weights can come slowly or stall.
    void serve(const QString& repository, Answer weights) {
        const std::string repo = repository.toStdString();
        hub.put("/" + repo + "/raw/main/config.json", {200, kConfig});
        // The listing announces the sizes from which the download total comes: 40000 bytes of
        // weights and 22 of config make 40022. The weights' size is read here, so this has to stay
        // ahead of the move at the end.
        hub.put("/api/models/" + repo + "/tree/main",
                {200, R"([{"path":"config.json","type":"file","size":)" + std::to_string(kConfig.size()) +
                          R"(},{"path":"weights.bin","type":"file","size":)" + std::to_string(weights.body.size()) +
                          "}]"});
        hub.putFile(repo, "config.json", {200, kConfig});
        hub.putFile(repo, "weights.bin", std::move(weights));
    }

    // The main button is Continue, Cancel, Try again or Open Tobrin depending on the step, so what
    // a press does depends on where the wizard stands.
    void press() { QTest::mouseClick(wizard.mainButton(), Qt::LeftButton); }
    void pressKey(Qt::Key key) { QTest::keyClick(&wizard, key); }
    // On the engine page once the chosen pair has been checked.
    void reachEngineStep() {
        // Meant for a step before the engine page, or that page itself, where the loop is skipped.
        // From the last page a press would end the wizard instead of leading here.
        while (wizard.step() != Step::Engine)
            press();
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(waitFor([&] { return wizard.mainButton()->isEnabled(); }));
    }

    // Static because it is called while the members are still being initialised.
    static TranslatorViewModel::Options options() {
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = QUrl("http://127.0.0.1:9"); // nothing listens
        options.preferredLanguages = {"en-US"};
        return options;
    }

    // No preferences and no models left by an earlier test.
    struct FirstLaunch {
        // Runs as the first member's constructor, so the settings and the data folder are emptied
        // before the stores and the view model are built. Declared further down, it would clear
        // them after those objects had a chance to read them.
        FirstLaunch() {
            QSettings().clear();
            QDir(DataPaths::appSupportDirectory()).removeRecursively();
        }
    } firstLaunch;
    ScriptedApertium apertium;
    // Members are destroyed in reverse order. The engine and the stores stand above the view
    // model, and the view model above the wizard, because each is handed pointers to the ones
    // before it.
    ModelEngine engine{std::make_shared<ScriptedModelRuntime>()};
    HistoryStore history;
    GlossaryStore glossary{10ms};
    TranslatorViewModel vm{&engine, &history, &glossary, options()};
    LoopbackHub hub;
    // Stands above the wizard, whose dismissal callback writes to it, so the counter outlives the
    // callback.
    int dismissals = 0;
    FirstLaunchWizard wizard{&vm, [this] { ++dismissals; }, nullptr};
};

TEST_F(FirstLaunchWizardTest, WalksThroughWithTheSystemEngineAndOpensWithTheSample) {
    open("es");
    EXPECT_EQ(wizard.step(), Step::Welcome);
    // isHidden() reads the button's own flag, so the answer does not depend on whether its parents
    // are on screen.
    EXPECT_TRUE(wizard.backButton()->isHidden());
    press();
    EXPECT_EQ(wizard.step(), Step::Languages);
    // Dots count from zero: Welcome is 0, Languages is 1.
    EXPECT_EQ(wizard.dots()->current(), 1);
    // Seeded from the view model; each list leaves out the other side's language.
    EXPECT_EQ(wizard.sourceLang(), "en");
    EXPECT_EQ(wizard.targetLang(), "es");
    LanguagePicker* from = wizard.languagesPage()->from();
    LanguagePicker* to = wizard.languagesPage()->to();
    // findData() gives -1 for a code that is not in the list, which would clear the selection, so
    // the codes used here must be on offer at that moment.
    from->comboBox()->setCurrentIndex(from->comboBox()->findData("en-GB"));
    to->comboBox()->setCurrentIndex(to->comboBox()->findData("tr"));
    EXPECT_FALSE(offeredCodes(from).contains("tr"));
    // The number left once Turkish is taken out. Adding or removing a language in the picker
    // changes it.
    EXPECT_EQ(offeredCodes(from).size(), 19);
    // Choosing British English removes the whole English family from the other side, not just the
    // chosen variant.
    for (const char* english : {"en", "en-US", "en-GB", "en-AU", "en-CA"})
        EXPECT_FALSE(offeredCodes(to).contains(english)) << english;
    EXPECT_EQ(vm.sourceLang(), "en"); // nothing reaches the view model before Continue
    // Back to English and Spanish, the pair that the system translation can handle, since the rest
    // of the test expects that engine.
    from->comboBox()->setCurrentIndex(from->comboBox()->findData("en"));
    to->comboBox()->setCurrentIndex(to->comboBox()->findData("es"));

    press();
    EXPECT_EQ(wizard.step(), Step::Engine);
    EXPECT_EQ(vm.targetLang(), "es");
    // The choice is read only after the pair check has enabled the button.
    ASSERT_TRUE(waitFor([&] { return wizard.mainButton()->isEnabled(); }));
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::apple());
    EXPECT_TRUE(wizard.enginePage()->appleCard()->isSelected());
    EXPECT_FALSE(wizard.enginePage()->modelCard()->isSelected());
    press();
    EXPECT_EQ(wizard.step(), Step::TryItOut);
    // The engine choice is handed to the view model by the press that leaves the engine page.
    EXPECT_TRUE(vm.useAppleTranslation());
    EXPECT_EQ(vm.engineState(), EngineState::ready(TranslatorViewModel::kAppleEngineName));
    EXPECT_EQ(wizard.tryItOutPage()->sample()->text(),
              "\u201CIn the cool of the evening, we watched the sea together with my cat.\u201D");

    // Back from the end leads to the start; forward again finds every choice as it was.
    QTest::mouseClick(wizard.backButton(), Qt::LeftButton);
    EXPECT_EQ(wizard.step(), Step::Welcome);
    press();
    EXPECT_EQ(wizard.sourceLang(), "en");
    EXPECT_EQ(wizard.targetLang(), "es");
    reachEngineStep();
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::apple());
    press();
    // Text typed while the wizard is open gives way to the sample sentence when the last button is
    // pressed.
    vm.setSourceText("typed before");
    EXPECT_EQ(wizard.mainButton()->text(), "Open Tobrin");
    press();
    EXPECT_EQ(vm.sourceText(), TranslatorViewModel::sampleSentence("en"));
    EXPECT_EQ(dismissals, 1);
}

TEST_F(FirstLaunchWizardTest, TheEngineStepStartsOnAnEngineThatTranslatesThePair) {
    open("es");
    // Spanish comes twice, so the starting choice is seen to change from the system engine to the
    // model and back again.
    const struct {
        const char* target;
        EngineChoice expected;
    } cases[] = {
        {"es", EngineChoice::apple()},         // the system translation has English-Spanish
        {"tr", EngineChoice::mlx(kSmallModel)}, // and no English-Turkish
        {"es", EngineChoice::apple()},
    };
    // The loop expects to start on the languages page, and each round returns there with Escape.
    press();
    for (const auto& c : cases) {
        LanguagePicker* to = wizard.languagesPage()->to();
        to->comboBox()->setCurrentIndex(to->comboBox()->findData(c.target));
        reachEngineStep();
        EXPECT_EQ(wizard.engineChoice(), c.expected) << c.target;
        EXPECT_EQ(wizard.enginePage()->appleCard()->isSelected(), c.expected == EngineChoice::apple()) << c.target;
        pressKey(Qt::Key_Escape);
        // Asserted rather than expected, because the next round would set the target on the wrong
        // page.
        ASSERT_EQ(wizard.step(), Step::Languages);
    }
    // A card the user picked stays picked, whatever the pair.
    reachEngineStep();
    // The pair is still English to Spanish, for which the starting choice would be the system
    // engine. The model being kept after going back and forth therefore comes from the click.
    QTest::mouseClick(wizard.enginePage()->modelCard(), Qt::LeftButton);
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::mlx(kSmallModel));
    EXPECT_TRUE(wizard.enginePage()->modelCard()->isSelected());
    EXPECT_FALSE(wizard.enginePage()->appleCard()->isSelected());
    pressKey(Qt::Key_Escape);
    reachEngineStep();
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::mlx(kSmallModel));
    // The skip link goes straight on, setting nothing up.
    QTest::mouseClick(wizard.enginePage()->skipLink(), Qt::LeftButton);
    EXPECT_EQ(wizard.step(), Step::TryItOut);
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::skip());
    // Skipping drops the model picked just before: neither the system engine nor a download is
    // started.
    EXPECT_FALSE(vm.useAppleTranslation());
    EXPECT_FALSE(vm.isDownloading());
}

TEST_F(FirstLaunchWizardTest, TheMachinesMemoryPicksTheOfferedModel) {
    open("es");
    // The two sizes sit on either side of the limit: 15 GB still gets the 4b model, 16 GB gets the
    // 12b one.
    const struct {
        quint64 memory;
        QString model, name, subtitle;
    } cases[] = {
        {15, kSmallModel, "translategemma-4b-it-4bit", "~2.5 GB download \u00B7 For your 15 GB computer"},
        {16, kLargeModel, "translategemma-12b-it-4bit", "~7 GB download \u00B7 For your 16 GB computer"},
    };
    reachEngineStep();
    for (const auto& c : cases) {
        // Changed while the engine page is already open, so the card has to update in place. The
        // click then picks the model that the card now offers.
        wizard.setMemoryForTesting(c.memory);
        EngineCard* card = wizard.enginePage()->modelCard();
        EXPECT_EQ(card->subtitle()->text(), c.subtitle);
        EXPECT_EQ(card->detail()->text(), c.name + " \u2014 translation-tuned, runs offline.");
        QTest::mouseClick(card, Qt::LeftButton);
        EXPECT_EQ(wizard.engineChoice(), EngineChoice::mlx(c.model));
    }
}

TEST_F(FirstLaunchWizardTest, ReturnContinuesAndEscapeGoesBackButNeitherCloses) {
    open("es");
    pressKey(Qt::Key_Escape); // no Back on the welcome page: nothing happens
    EXPECT_EQ(wizard.step(), Step::Welcome);
    EXPECT_TRUE(wizard.isVisible());
    pressKey(Qt::Key_Return);
    EXPECT_EQ(wizard.step(), Step::Languages);
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(wizard.step(), Step::Welcome);
    // Enter is the keypad's key and must act like Return. The two presses go from Welcome through
    // Languages to the engine page.
    pressKey(Qt::Key_Enter);
    pressKey(Qt::Key_Return);
    EXPECT_EQ(wizard.step(), Step::Engine);
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(wizard.step(), Step::Languages);
    reachEngineStep();
    // Works because reachEngineStep() has waited for the button to be enabled. With Spanish the
    // system engine is chosen, so no download page comes in between.
    pressKey(Qt::Key_Return);
    EXPECT_EQ(wizard.step(), Step::TryItOut);
    // From the last page Escape leads to the start, not to the engine page, just as the Back
    // button does.
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(wizard.step(), Step::Welcome);
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(dismissals, 0);

    // The window's close button ends the wizard through its dismissal, once.
    wizard.close();
    // A second close finds the wizard already dismissed and must not count again.
    wizard.close();
    EXPECT_EQ(dismissals, 1);
}

TEST_F(FirstLaunchWizardTest, TheDownloadShowsItsProgressThenTheSample) {
    // There is no system translation for English to Turkish, so the model is the starting choice
    // and no card has to be clicked.
    open("tr");
    serve(kSmallModel, {200, std::string(40000, 'w'), Answer::Cut::None, 0, 8});
    reachEngineStep();
    ASSERT_EQ(wizard.engineChoice(), EngineChoice::mlx(kSmallModel));
    // Collects the label's text at each progress signal. Connected before the press, since the
    // first text would otherwise be missed.
    QStringList byteTexts;
    QObject::connect(&vm, &TranslatorViewModel::downloadProgressChanged,
                     [&] { byteTexts.append(wizard.downloadPage()->bytes()->text()); });
    press();
    EXPECT_EQ(wizard.step(), Step::Downloading);
    EXPECT_EQ(wizard.downloadPage()->modelName()->text(), "translategemma-4b-it-4bit");
    EXPECT_EQ(wizard.downloadPage()->bytes()->text(), "Starting\u2026");
    EXPECT_FALSE(wizard.downloadPage()->spinner()->isHidden()); // until the size is known
    EXPECT_TRUE(wizard.downloadPage()->bar()->isHidden());
    EXPECT_EQ(wizard.mainButton()->text(), "Cancel");
    pressKey(Qt::Key_Escape); // no Back while downloading
    pressKey(Qt::Key_Return); // and Cancel has no key
    EXPECT_EQ(wizard.step(), Step::Downloading);
    EXPECT_TRUE(vm.isDownloading());

    ASSERT_TRUE(waitFor([&] { return wizard.step() == Step::TryItOut; }));
    // 40000 bytes of weights plus the 22 of the config file, formatted by the same function as the
    // label.
    const QString total = byteCount(40000 + qint64(kConfig.size()));
    EXPECT_EQ(byteTexts.first(), "Starting\u2026"); // the size is not known yet
    // Once the listing has given the sizes, the label counts from zero against the full total.
    EXPECT_TRUE(byteTexts.contains(byteCount(0) + " / " + total)) << byteTexts.join(" | ").toStdString();
    EXPECT_EQ(byteTexts.last(), total + " / " + total);
    EXPECT_FALSE(wizard.downloadFailed());
    EXPECT_EQ(dismissals, 0);
}

TEST_F(FirstLaunchWizardTest, AFailedDownloadStopsSpinningAndOffersTryAgainAndSkip) {
    open("tr");
    reachEngineStep();
    // Set after the wizard was built and the engine page reached, yet the next download uses it,
    // so the address is not fixed at construction.
    qputenv("HF_ENDPOINT", "http://127.0.0.1:9"); // the Hub refuses connections
    press();
    ASSERT_TRUE(waitFor([&] { return wizard.downloadFailed().has_value(); }));
    EXPECT_EQ(wizard.step(), Step::Downloading);
    DownloadPage* page = wizard.downloadPage();
    EXPECT_EQ(page->failure()->text(), "Cannot reach Hugging Face. Check your connection.");
    EXPECT_FALSE(page->failure()->isHidden());
    EXPECT_TRUE(page->spinner()->isHidden());
    EXPECT_TRUE(page->bytes()->isHidden()); // no "Starting…" under a failure
    EXPECT_FALSE(vm.lastError()); // said once, on the page, not again in the Error alert
    // The model's row in the Models window goes on saying it, until the next attempt.
    ModelsWindow models(&vm, 8);
    // Kept until after the retry below, so the row and its label must survive that attempt, and
    // the Models window must live until the end of the test.
    const QLabel* rowError = models.catalogueRow(kSmallModel)->errorLabel();
    EXPECT_EQ(rowError->text(), *wizard.downloadFailed());
    EXPECT_TRUE(models.catalogueRow(kLargeModel)->errorLabel()->isHidden());
    EXPECT_EQ(wizard.mainButton()->text(), "Try again");
    EXPECT_FALSE(wizard.skipButton()->isHidden());
    EXPECT_TRUE(wizard.backButton()->isHidden());

    // Skip leads on, without claiming an engine that is not there.
    QTest::mouseClick(wizard.skipButton(), Qt::LeftButton);
    EXPECT_EQ(wizard.step(), Step::TryItOut);
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::skip());
    EXPECT_EQ(wizard.tryItOutPage()->heading()->text(), "No engine yet");
    EXPECT_TRUE(wizard.tryItOutPage()->explanation()->text().contains("Models window (Ctrl+Shift+M)"));

    // Walking back to the model fails again; Try again (Return) then starts afresh, with the Hub
    // reachable this time.
    QTest::mouseClick(wizard.backButton(), Qt::LeftButton);
    reachEngineStep();
    // The skip replaced the model as the choice, so the card is clicked to choose it again.
    QTest::mouseClick(wizard.enginePage()->modelCard(), Qt::LeftButton);
    press();
    ASSERT_TRUE(waitFor([&] { return wizard.downloadFailed().has_value(); }));
    // The address and the files must both be in place before Return starts the new attempt.
    qputenv("HF_ENDPOINT", hub.endpoint());
    serve(kSmallModel, {200, std::string(4000, 'w')});
    pressKey(Qt::Key_Return);
    // Checked without waiting: the retry clears the old failure at once, on the page and in the
    // Models window.
    EXPECT_FALSE(wizard.downloadFailed());
    EXPECT_TRUE(page->failure()->isHidden());
    EXPECT_TRUE(wizard.skipButton()->isHidden());
    EXPECT_TRUE(rowError->isHidden());
    ASSERT_TRUE(waitFor([&] { return wizard.step() == Step::TryItOut; }));
    // The engine may still be empty when the wizard reaches the last page, and the heading depends
    // on it, hence a second wait.
    ASSERT_TRUE(waitFor([&] { return !vm.engineState().is(EngineState::Kind::Empty); }));
    EXPECT_EQ(wizard.tryItOutPage()->heading()->text(), "You're set up");
    EXPECT_TRUE(wizard.tryItOutPage()->explanation()->text().contains("Press Translate (Ctrl+T)"));
}

TEST_F(FirstLaunchWizardTest, CancelStopsTheDownloadAndClosesWithoutTheSample) {
    open("tr");
    // A stalled answer keeps the download from finishing by itself, so that the cancel meets it
    // still running.
    serve(kSmallModel, {200, std::string(4000, 'w'), Answer::Cut::Stall, 1000});
    vm.setSourceText("my own text");
    reachEngineStep();
    press();
    ASSERT_TRUE(waitFor([&] { return vm.downloadProgress().total.has_value(); }));
    // Only the total of 4022 bytes is compared, because the amount received so far depends on
    // timing.
    EXPECT_TRUE(wizard.downloadPage()->bytes()->text().endsWith(" / " + byteCount(4000 + qint64(kConfig.size()))))
        << wizard.downloadPage()->bytes()->text().toStdString();
    // On this page the main button cancels. The results are read straight afterwards, so the
    // cancel must take effect before the click returns.
    press();
    EXPECT_FALSE(vm.isDownloading());
    EXPECT_FALSE(vm.downloadTask());
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::skip());
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(vm.sourceText(), "my own text");
}

TEST_F(FirstLaunchWizardTest, ADownloadAlreadyRunningIsFollowedNotStartedAgain) {
    open("tr");
    const QString other = "mlx-community/other-model-4bit";
    // Only this repository is put on the Hub. The small model is not served, and a request for its
    // files would show in the Hub's record.
    serve(other, {200, std::string(4000, 'w'), Answer::Cut::Stall, 1000});
    launchDetached(vm.downloadModel(other), lcApp()); // from the Models window
    // Waiting for the size means that the download page can show its bar at once, without the
    // spinner.
    ASSERT_TRUE(waitFor([&] { return vm.downloadProgress().total.has_value(); }));

    reachEngineStep();
    // A running download decides the offered model, although 8 GB of memory would otherwise lead
    // to the small one.
    EXPECT_EQ(wizard.engineChoice(), EngineChoice::mlx(other));
    EXPECT_EQ(wizard.enginePage()->modelCard()->detail()->text(),
              "other-model-4bit \u2014 translation-tuned, runs offline.");
    press();
    EXPECT_EQ(wizard.step(), Step::Downloading);
    EXPECT_EQ(wizard.downloadPage()->modelName()->text(), "other-model-4bit");
    EXPECT_FALSE(wizard.downloadPage()->bar()->isHidden());
    // Gives a second download, if one were started, time to report its refusal.
    QTest::qWait(50);
    EXPECT_FALSE(vm.lastError()) << vm.lastError()->toStdString(); // no refused second download
    const std::vector<std::string> requests = hub.requests();
    // One request for the file listing stands for one download, so a count of two would mean it
    // had been started again.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/api/models/" + other.toStdString() + "/tree/main"), 1);
    EXPECT_TRUE(hub.fileRequests(kSmallModel.toStdString()).empty());

    // Its end, here a cancel from the Models window, moves the wizard on.
    vm.cancelDownload();
    // No button was pressed: the wizard follows the end of the download by itself. Its own Cancel
    // button would have dismissed it instead.
    EXPECT_EQ(wizard.step(), Step::TryItOut);
}

class WelcomeSheetTest : public ViewModelTest {};

TEST_F(WelcomeSheetTest, TheWizardComesWithTheFirstWindowAndItsDismissalKeepsItAway) {
    // Two ways to end the wizard, by its last button and by closing its window. Both must leave
    // the same setting behind.
    const struct {
        const char* what;
        std::function<void(FirstLaunchWizard*)> finish;
    } cases[] = {
        {"Open Tobrin",
         [](FirstLaunchWizard* wizard) {
             // No wait for the button to be enabled is needed, because the skip link is used
             // instead of Continue.
             while (wizard->step() != Step::Engine)
                 QTest::mouseClick(wizard->mainButton(), Qt::LeftButton);
             QTest::mouseClick(wizard->enginePage()->skipLink(), Qt::LeftButton);
             QTest::mouseClick(wizard->mainButton(), Qt::LeftButton);
         }},
        {"the window's close button", [](FirstLaunchWizard* wizard) { wizard->close(); }},
    };
    for (const auto& c : cases) {
        // The case before leaves the setting on, and with it no wizard would be made.
        QSettings().remove(WelcomeSheet::kHasLaunchedBeforeKey);
        auto window = std::make_unique<MainWindow>(&vm, &fontSize);
        // Becomes null when the wizard is deleted, which the wait below relies on. A plain pointer
        // would be left dangling.
        QPointer<FirstLaunchWizard> wizard = window->welcome()->wizard();
        ASSERT_TRUE(wizard) << c.what;
        EXPECT_FALSE(wizard->isVisible()) << c.what; // it waits for its window
        window->show();
        ASSERT_TRUE(waitFor([&] { return wizard->isVisible(); })) << c.what;
        EXPECT_EQ(wizard->parentWidget(), window.get());
        EXPECT_EQ(wizard->windowModality(), Qt::WindowModal);

        c.finish(wizard);
        EXPECT_TRUE(QSettings().value(WelcomeSheet::kHasLaunchedBeforeKey).toBool()) << c.what;
        // The setting is there as soon as the wizard ends, but the object may be deleted later
        // from the event loop, so this part waits.
        ASSERT_TRUE(waitFor([&] { return wizard.isNull(); })) << c.what;
        EXPECT_EQ(window->welcome()->wizard(), nullptr) << c.what;

        // The next launch goes straight to the window.
        window = std::make_unique<MainWindow>(&vm, &fontSize);
        window->show();
        // No wizard is created at all, not merely one that stays hidden.
        EXPECT_EQ(window->welcome()->wizard(), nullptr) << c.what;
    }
}

} // namespace
