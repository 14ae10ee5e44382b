/*
 * Assembles the main window from its parts and connects them; the parts share the view model and
 * mostly talk through it. Requests for other windows end in the windowRequested signal, which
 * leaves opening them to the receiver. After construction, startUp brings the view model to a
 * usable engine or asks the user for one.
 */
#include "MainWindow.h"

#include "AppleTranslationRun.h"
#include "CompareToggle.h"
#include "DownloadPill.h"
#include "EngineStatusLine.h"
#include "ErrorAlert.h"
#include "GlossaryStore.h"
#include "HistorySidebar.h"
#include "Logging.h"
#include "MainToolbar.h"
#include "OllamaPrompts.h"
#include "ReviewToggle.h"
#include "ShortcutHints.h"
#include "SourcePane.h"
#include "TargetPane.h"
#include "TranslateBar.h"
#include "TranslatorViewModel.h"
#include "WelcomeSheet.h"
#include "WorkArea.h"

#include <QAction>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

// Members are initialised in the order the header declares them, and some need earlier ones: the
// work area takes both panes, and the compare toggle takes the review toggle. Keep that order when
// adding or moving members.
MainWindow::MainWindow(TranslatorViewModel* vm, EditorFontSize* fontSize, QWidget* parent)
    : QMainWindow(parent)
    , m_vm(vm)
    , m_hints(new ShortcutHints(this))
    , m_sourcePane(new SourcePane(vm, fontSize, m_hints))
    , m_targetPane(new TargetPane(vm, fontSize, m_hints))
    , m_translateBar(new TranslateBar(vm, m_hints))
    , m_errorAlert(new ErrorAlert(vm, this))
    , m_toolbar(new MainToolbar(m_hints, this))
    , m_ollamaPrompts(new OllamaPrompts(vm, this))
    , m_historySidebar(new HistorySidebar(vm))
    , m_workArea(new WorkArea(vm, fontSize, m_hints, m_sourcePane, m_targetPane))
    , m_reviewToggle(new ReviewToggle(vm, m_hints, this))
    , m_compareToggle(new CompareToggle(vm, m_reviewToggle, this))
    , m_welcome(new WelcomeSheet(vm, this)) {
    setWindowTitle(QStringLiteral("Tobrin"));
    setMinimumSize(900, 600);
    resize(1280, 820);

    // Created without a parent; the splitter takes ownership when the widget is added, and
    // setCentralWidget then gives the splitter to the window.
    auto* detail = new QWidget;
    auto* layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_workArea, 1);
    layout->addWidget(m_translateBar);
    auto* central = new QSplitter(Qt::Horizontal);
    central->addWidget(m_historySidebar);
    central->addWidget(detail);
    // The sidebar at index 0 can be dragged shut, the working area cannot.
    central->setCollapsible(1, false);
    central->setStretchFactor(1, 1);
    // After the resize above width() is 1280, so the sidebar starts at 240 and the working area at
    // 1040.
    central->setSizes({240, width() - 240});
    setCentralWidget(central);
    addToolBar(m_toolbar);
    m_toolbar->addModeToggle(m_reviewToggle);
    connect(m_reviewToggle, &QAction::toggled, m_workArea, &WorkArea::setShowReview);
    m_toolbar->addModeToggle(m_compareToggle);
    connect(m_workArea, &WorkArea::modelsWindowRequested, this, [this] { openWindow(WindowId::Models); });
    connect(m_toolbar->glossaryButton(), &QAction::triggered, this, [this] { openWindow(WindowId::Glossary); });
    connect(m_toolbar->modelsButton(), &QAction::triggered, this, [this] { openWindow(WindowId::Models); });

    const auto openModels = [this] { openWindow(WindowId::Models); };
    connect(m_translateBar->statusLine(), &EngineStatusLine::manageModelsRequested, this, openModels);
    connect(m_translateBar->downloadPill(), &DownloadPill::clicked, this, openModels);
    connect(m_ollamaPrompts, &OllamaPrompts::chooseAnotherModelRequested, this, openModels);
    // No member is needed: the window owns the object as its parent.
    new AppleTranslationRun(vm, this);

    // Each change checks the new pair; the view model lets only the newest check decide.
    for (auto signal : {&TranslatorViewModel::sourceLangChanged, &TranslatorViewModel::targetLangChanged}) {
        connect(vm, signal, this, [vm] { launchDetached(vm->refreshAppleAvailability(), lcApp()); });
    }
}

// The window or the view model may be destroyed during any await, so guarded pointers in the
// coroutine's own frame are tested afterwards. The early steps use only the view model; the
// window's members are touched only once self has been tested too.
QCoro::Task<> MainWindow::startUp() {
    const QPointer<MainWindow> self(this);
    const QPointer<TranslatorViewModel> vm(m_vm);
    co_await vm->glossary()->loadAll();
    if (!vm)
        co_return;
    vm->glossary()->selectPair(vm->sourceLang() + QLatin1Char('-') + vm->targetLang());
    vm->refreshInstalledModels();
    co_await vm->refreshAppleAvailability();
    if (!vm)
        co_return;
    co_await vm->refreshOllamaStatus();
    if (!vm)
        co_return;
    co_await vm->restoreLastEngine();
    // Any state but Empty, a failure included, means there is nothing to ask the user here.
    if (!self || !vm || !vm->engineState().is(EngineState::Kind::Empty))
        co_return;
    // The prompt needs all three: Ollama was the last engine, it is unavailable, and no problem
    // with it is recorded. Otherwise the Models window is considered, and only if setup is still
    // needed.
    const auto stored = TranslatorViewModel::loadLastUsedModel();
    // A server that answered, without the model or not as Ollama, has been told about already.
    if (stored && stored->second == QLatin1String("ollama") && !vm->isOllamaAvailable() &&
        !vm->ollamaProblem())
        m_ollamaPrompts->showNotRunning();
    else if (vm->needsFirstRunSetup())
        openModelsAfterWizard();
}

void MainWindow::openModelsAfterWizard() {
    // Without a wizard there would be no dismissal to wait for, so the window is requested at
    // once.
    if (!m_welcome->wizard()) {
        openWindow(WindowId::Models);
        return;
    }
    // The wizard offers an engine itself and keeps the keyboard (a window manager puts a new window
    // in front); the full list follows it only when the wizard set nothing up.
    connect(
        m_welcome, &WelcomeSheet::dismissed, this,
        [this] {
            // Asked again at dismissal, since the wizard may have set up an engine meanwhile.
            if (m_vm->needsFirstRunSetup())
                openWindow(WindowId::Models);
        },
        Qt::SingleShotConnection);
}
