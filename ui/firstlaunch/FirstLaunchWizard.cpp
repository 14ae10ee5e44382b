/*
 * Drives a five-step dialog as a small state machine. Button clicks, page signals and view model
 * signals change the members, and then render() redraws the current page and the footer from them.
 * Languages reach the view model on leaving their page, and the engine choice takes effect on
 * leaving the engine page. Two things finish asynchronously, the check of the language pair and
 * the download, and their handlers look at the current step before moving on or changing the
 * default engine. The wizard ends through dismiss(), which hands the closing to the callback.
 */
#include "FirstLaunchWizard.h"

#include "DownloadPage.h"
#include "EnginePage.h"
#include "Flow.h"
#include "LanguagesPage.h"
#include "Logging.h"
#include "StepDots.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "TranslatorViewModel.h"
#include "TryItOutPage.h"
#include "WizardPage.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

WizardPage* welcomePage() {
    auto* page = new WizardPage(Symbols::lockShield(SystemColors::green()), 48,
                                FirstLaunchWizard::tr("Welcome to Tobrin"), TextStyle::Title, 16);
    page->addText(FirstLaunchWizard::tr("A private translator for literary work: novels, stories, poems and essays, "
                                        "translated with care on your own computer."),
                  TextStyle::Body, 440);
    page->addText(FirstLaunchWizard::tr("All translations happen on your device. Your text never leaves this "
                                        "computer \u2014 no cloud, no third-party servers, no analytics."),
                  TextStyle::Callout, 440);
    return page;
}

} // namespace

// m_wasDownloading starts from the view model's present state, so the end of a download that was
// already running when the wizard was built is still seen as a change from running to stopped. The
// closing render() gives the main button its first title and hides the footer buttons that the
// first step does not use.
FirstLaunchWizard::FirstLaunchWizard(TranslatorViewModel* vm, std::function<void()> onDismiss, QWidget* parent)
    : QDialog(parent)
    , m_vm(vm)
    , m_onDismiss(std::move(onDismiss))
    , m_memoryGB(&TranslatorViewModel::physicalMemoryGB)
    , m_wasDownloading(vm->isDownloading())
    , m_dots(new StepDots(kStepCount, this))
    , m_pages(new QStackedWidget(this))
    , m_languagesPage(new LanguagesPage)
    , m_enginePage(new EnginePage)
    , m_downloadPage(new DownloadPage)
    , m_tryItOutPage(new TryItOutPage)
    , m_back(new QPushButton(tr("Back"), this))
    , m_skip(new QPushButton(tr("Skip"), this))
    , m_main(new QPushButton(this)) {
    setWindowTitle(tr("Welcome to Tobrin"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 460);
    // In step order: a page's index is its step's value.
    m_pages->addWidget(welcomePage());
    m_pages->addWidget(m_languagesPage);
    m_pages->addWidget(m_enginePage);
    m_pages->addWidget(m_downloadPage);
    m_pages->addWidget(m_tryItOutPage);
    // Return reaches only the button made default for the step, never a focused Back or Cancel.
    m_back->setAutoDefault(false);
    m_skip->setAutoDefault(false);
    m_main->setAutoDefault(false);

    auto* footer = new QHBoxLayout;
    footer->addWidget(m_back);
    footer->addWidget(m_skip);
    footer->addStretch(1);
    footer->addWidget(m_main);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    layout->addWidget(m_pages, 1);
    layout->addLayout(footer);

    connect(m_back, &QPushButton::clicked, this, &FirstLaunchWizard::stepBack);
    connect(m_skip, &QPushButton::clicked, this, &FirstLaunchWizard::skipFailedDownload);
    connect(m_main, &QPushButton::clicked, this, &FirstLaunchWizard::pressMain);
    // The pick is held here and not yet passed to the view model. Rendering again hands both codes
    // to the page, so the other picker can leave out the new language.
    connect(m_languagesPage, &LanguagesPage::sourceChosen, this, [this](const QString& code) {
        m_sourceLang = code;
        render();
    });
    connect(m_languagesPage, &LanguagesPage::targetChosen, this, [this](const QString& code) {
        m_targetLang = code;
        render();
    });
    connect(m_enginePage, &EnginePage::appleChosen, this, [this] { chooseEngine(EngineChoice::apple()); });
    // The model is looked up at the moment of the click, so a download that has started since the
    // page appeared decides the id.
    connect(m_enginePage, &EnginePage::modelChosen, this,
            [this] { chooseEngine(EngineChoice::mlx(offeredModelId())); });
    connect(m_enginePage, &EnginePage::skipChosen, this, [this] {
        // The choice has to be stored first, because advanceStep() branches on it. This path does
        // not wait for a running pair check, unlike the main button.
        chooseEngine(EngineChoice::skip());
        advanceStep();
    });
    connect(vm, &TranslatorViewModel::isDownloadingChanged, this, &FirstLaunchWizard::finishDownloadStep);
    // These signals only change what is drawn. The start and stop of a download can also change
    // the step, so that signal has its own handler, which renders as well.
    for (auto signal :
         {&TranslatorViewModel::downloadProgressChanged, &TranslatorViewModel::downloadingModelIdChanged,
          &TranslatorViewModel::engineStateChanged})
        connect(vm, signal, this, &FirstLaunchWizard::render);
    render();
}

void FirstLaunchWizard::setMemoryForTesting(quint64 gigabytes) {
    m_memoryGB = [gigabytes] { return gigabytes; };
    render();
}

// Seeding waits for the first show, so the languages are those the view model holds then, not
// those at construction.
void FirstLaunchWizard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    seedLanguages();
}

void FirstLaunchWizard::closeEvent(QCloseEvent* event) {
    // The window's close button ends the wizard the way finishing it does.
    event->ignore();
    dismiss();
}

// QDialog calls this for Escape. The base version is not called, since it would hide the dialog,
// so on the welcome and download steps Escape does nothing.
void FirstLaunchWizard::reject() {
    if (hasBack())
        stepBack();
}

// Only empty codes are filled, so showing the dialog again keeps what the user has picked.
void FirstLaunchWizard::seedLanguages() {
    if (m_sourceLang.isEmpty())
        m_sourceLang = m_vm->sourceLang();
    if (m_targetLang.isEmpty())
        m_targetLang = m_vm->targetLang();
    render();
}

void FirstLaunchWizard::advanceStep() {
    switch (m_step) {
    case Step::Welcome:
        m_step = Step::Languages;
        break;
    case Step::Languages:
        // The pair must be in the view model before the check starts, because the check is given
        // no languages of its own.
        m_vm->setSourceLang(m_sourceLang);
        m_vm->setTargetLang(m_targetLang);
        m_step = Step::Engine;
        // Set before the launch: a task runs at once up to its first real suspension, so a check
        // that finishes immediately would clear the flag first and a later assignment would leave
        // "Continue" disabled.
        m_checkingPair = true;
        launchDetached(checkSystemEngine(), lcApp());
        break;
    case Step::Engine:
        if (m_engineChoice.kind == EngineChoice::Kind::Apple) {
            m_vm->selectAppleTranslation();
            m_step = Step::TryItOut;
        } else if (m_engineChoice.kind == EngineChoice::Kind::Skip) {
            m_step = Step::TryItOut;
        } else {
            // The step changes before the download starts, because finishDownloadStep() acts on a
            // stopped download only in this step.
            m_step = Step::Downloading;
            startDownload();
        }
        break;
    case Step::Downloading:
    case Step::TryItOut:
        break;
    }
    render();
}

// From the sample page this returns to the very start, not to the engine or download page. Choices
// are kept, including the mark that the user picked an engine.
void FirstLaunchWizard::stepBack() {
    if (m_step == Step::Languages || m_step == Step::TryItOut)
        m_step = Step::Welcome;
    else if (m_step == Step::Engine)
        m_step = Step::Languages;
    render();
}

bool FirstLaunchWizard::engineReady() const {
    // A model that is still loading counts: it was downloaded, and says so if its load fails.
    const EngineState state = m_vm->engineState();
    return !state.is(EngineState::Kind::Empty) && !state.is(EngineState::Kind::Failed);
}

bool FirstLaunchWizard::hasBack() const {
    return m_step == Step::Languages || m_step == Step::Engine || m_step == Step::TryItOut;
}

// The meaning of the main button depends on the step and the download state. The order of the
// tests matches renderFooter(), failure before running download, so the action agrees with the
// title shown; change both together.
void FirstLaunchWizard::pressMain() {
    if (m_step == Step::TryItOut) {
        m_vm->setSourceText(TranslatorViewModel::sampleSentence(m_sourceLang));
        dismiss();
    } else if (m_step != Step::Downloading) {
        advanceStep();
    } else if (m_downloadFailed) {
        startDownload();
        render();
    } else if (m_vm->isDownloading()) {
        m_vm->cancelDownload();
        m_engineChoice = EngineChoice::skip();
        dismiss();
    } else {
        // Nothing is running and nothing failed, so there is nothing to wait for and the button
        // simply moves on.
        m_step = Step::TryItOut;
        render();
    }
}

void FirstLaunchWizard::finishDownloadStep() {
    const bool downloading = m_vm->isDownloading();
    // Storing the new state while reading the old one makes the end of a download count once: true
    // then false is an end, while a repeated false is not.
    const bool wasDownloading = std::exchange(m_wasDownloading, downloading);
    if (m_step == Step::Downloading && wasDownloading && !downloading) {
        // The download sets its failure before it stops, so this message is its own. The page
        // shows it, so the Error alert need not say it a second time.
        const std::optional<QString> error = m_vm->lastError();
        if (error && !error->isEmpty()) {
            m_downloadFailed = error;
            m_vm->setLastError(std::nullopt);
        } else {
            m_step = Step::TryItOut;
        }
    }
    // The default depends on whether a download is running, so it is worked out again here. It is
    // left alone after a user's pick, and during a check, which sets the default itself when it
    // finishes.
    if (m_step == Step::Engine && !m_enginePicked && !m_checkingPair)
        m_engineChoice = defaultEngineChoice();
    render();
}

void FirstLaunchWizard::startDownload() {
    // The old failure goes first, so that a retry shows progress and "Cancel" instead of the
    // previous message and "Try again".
    m_downloadFailed.reset();
    // A download started elsewhere (the Models window) is followed, not started again.
    if (!m_vm->isDownloading())
        launchDetached(m_vm->downloadModel(m_engineChoice.modelId), lcApp());
}

void FirstLaunchWizard::skipFailedDownload() {
    m_engineChoice = EngineChoice::skip();
    m_step = Step::TryItOut;
    render();
}

void FirstLaunchWizard::chooseEngine(EngineChoice choice) {
    // From here on the automatic default no longer replaces the choice, even if the user goes back
    // and changes the languages.
    m_enginePicked = true;
    m_engineChoice = std::move(choice);
    render();
}

void FirstLaunchWizard::dismiss() {
    // The callback runs at most once. The presenter drops its pointer to the wizard during the
    // first call and uses that pointer without a test, so a second call would fail there.
    if (m_dismissed)
        return;
    m_dismissed = true;
    m_onDismiss();
}

QCoro::Task<> FirstLaunchWizard::checkSystemEngine() {
    // The wizard may be deleted while the check is suspended, so members are touched again only
    // after this pointer is tested.
    const QPointer<FirstLaunchWizard> self(this);
    // Each check takes a number, and only the latest may report. If the user goes back and
    // continues with another pair while check 1 is running, the counter becomes 2; check 1 then
    // returns without enabling "Continue", and check 2 does it.
    const quint64 check = ++m_pairCheck;
    co_await m_vm->refreshAppleAvailability();
    if (!self || check != m_pairCheck)
        co_return;
    m_checkingPair = false;
    if (!m_enginePicked)
        m_engineChoice = defaultEngineChoice();
    render();
}

FirstLaunchWizard::EngineChoice FirstLaunchWizard::defaultEngineChoice() const {
    // The system translation only for a pair it translates, and never over a running download.
    if (!m_vm->isDownloading() && m_vm->appleTranslationAvailable())
        return EngineChoice::apple();
    return EngineChoice::mlx(offeredModelId());
}

// A running download wins over the memory rule, since startDownload() would follow it anyway. With
// none running, an 8 GB machine is offered the 4b model.
QString FirstLaunchWizard::offeredModelId() const {
    if (m_vm->isDownloading() && m_vm->downloadingModelId())
        return *m_vm->downloadingModelId();
    return EnginePage::recommendedModelId(m_memoryGB());
}

// Safe to call after any change, because it reads state and never alters the step or the choices.
// The page index is the step's numeric value, so the enum and the order of the stack must stay in
// line.
void FirstLaunchWizard::render() {
    m_dots->setCurrent(int(m_step));
    if (m_pages->currentIndex() != int(m_step)) {
        m_pages->setCurrentIndex(int(m_step));
        // A new page starts with the keyboard on the sheet itself (Return and Escape act, Tab
        // leads in), not on a card or picker that merely came first.
        setFocus();
    }
    switch (m_step) {
    case Step::Welcome:
        break;
    case Step::Languages:
        m_languagesPage->showChoice(m_sourceLang, m_targetLang);
        break;
    case Step::Engine:
        m_enginePage->showChoice(m_engineChoice.kind == EngineChoice::Kind::Apple,
                                 m_engineChoice.kind == EngineChoice::Kind::Mlx, offeredModelId(), m_memoryGB());
        break;
    case Step::Downloading:
        // When the view model names no downloading model, the page falls back on the chosen one.
        m_downloadPage->showDownload(m_vm->downloadingModelId().value_or(m_engineChoice.modelId),
                                     m_vm->downloadProgress(), m_downloadFailed);
        break;
    case Step::TryItOut:
        m_tryItOutPage->showSample(TranslatorViewModel::sampleSentence(m_sourceLang), engineReady());
        break;
    }
    renderFooter();
}

void FirstLaunchWizard::renderFooter() {
    m_back->setVisible(hasBack());
    m_skip->setVisible(m_step == Step::Downloading && m_downloadFailed);
    bool continues = true;
    bool enabled = true;
    QString title = tr("Continue");
    if (m_step == Step::Languages) {
        enabled = !m_sourceLang.isEmpty() && !m_targetLang.isEmpty();
    } else if (m_step == Step::Engine) {
        enabled = !m_checkingPair;
    } else if (m_step == Step::Downloading && m_downloadFailed) {
        title = tr("Try again");
    } else if (m_step == Step::Downloading && m_vm->isDownloading()) {
        continues = false;
        title = tr("Cancel");
    } else if (m_step == Step::TryItOut) {
        title = tr("Open Tobrin");
    }
    m_main->setText(title);
    m_main->setEnabled(enabled);
    // "Cancel" is the one title that is not made the default button, so Return cannot stop a
    // running download by accident.
    m_main->setDefault(continues);
}
