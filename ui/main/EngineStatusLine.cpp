/*
 * Shows the active engine as a coloured menu button, with a busy bar, loading text and failure
 * text beside it. The view model's change signals connected here lead to showState, which updates
 * the widgets at once but only queues the menu's rebuild. Choosing an engine calls back into the
 * view model, and the resulting signals bring the new state round to showState again. The flag
 * m_menuRebuildQueued links the steps: showState sets it, flushMenu tests it and rebuildMenu
 * clears it.
 */
#include "EngineStatusLine.h"

#include "Captions.h"
#include "Flow.h"
#include "Logging.h"
#include "OllamaModelChooser.h"
#include "PercentFormat.h"
#include "RaiseWindow.h"
#include "Symbols.h"
#include "TranslatorViewModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

namespace {

// The system service's shown name; its engine state carries the name the data keeps.
QString systemTranslationTitle() { return EngineStatusLine::tr("System Translation"); }

// Only the current engine's item becomes checkable, so the others are plain entries without a
// check mark. The caller connects the returned action.
QAction* addChoice(QMenu* menu, const QString& text, bool checked) {
    QAction* action = menu->addAction(text);
    action->setCheckable(checked);
    action->setChecked(checked);
    return action;
}

// Both parameters are taken by value, so the coroutine keeps its own copies after a rebuild has
// deleted the menu item whose handler started it. The view model is tested before the load and not
// touched after it.
QCoro::Task<> loadModel(QPointer<TranslatorViewModel> vm, QString repoId) {
    if (vm)
        co_await vm->loadMLXModel(repoId);
}

} // namespace

EngineStatusLine::EngineStatusLine(TranslatorViewModel* vm, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_busy(new QProgressBar(this))
    , m_loading(new QLabel(this))
    , m_menuButton(new QToolButton(this))
    , m_menu(new QMenu(this))
    , m_failure(new QLabel(this)) {
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator; the percentage
    // of a load goes into the label's text instead.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 10);
    m_loading->setForegroundRole(QPalette::PlaceholderText);
    m_loading->setTextFormat(Qt::PlainText);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_menuButton->setIcon(Symbols::cpu(m_menuButton->palette().color(QPalette::ButtonText)));
    // QMenu does not show the tooltips of its actions by default, and the full error of a failed
    // model is given only there.
    m_menu->setToolTipsVisible(true);
    // If a rebuild is still queued when the user opens the menu, it runs now, so the menu does not
    // open with outdated items.
    connect(m_menu, &QMenu::aboutToShow, this, &EngineStatusLine::flushMenu);
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    // The same 200 pixels as the eliding width in showState; change both together.
    m_failure->setMaximumWidth(200);
    useCaptionFont(m_loading, CaptionSize::Caption);
    useCaptionFont(m_failure, CaptionSize::Caption);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_busy);
    layout->addWidget(m_loading);
    layout->addWidget(m_menuButton);
    layout->addWidget(m_failure);

    // The loop's list needs one common pointer type, so a signal with another signature has to be
    // connected separately.
    for (auto signal : {&TranslatorViewModel::engineStateChanged, &TranslatorViewModel::useAppleTranslationChanged,
                        &TranslatorViewModel::activeOllamaModelChanged, &TranslatorViewModel::ollamaModelsChanged,
                        &TranslatorViewModel::installedModelsChanged, &TranslatorViewModel::modelErrorsChanged,
                        &TranslatorViewModel::appleTranslationAvailableChanged,
                        &TranslatorViewModel::isTranslatingChanged}) {
        connect(vm, signal, this, &EngineStatusLine::showState);
    }
    // No signal has arrived yet, so the first state has to be read here.
    showState();
}

// The order decides which name wins: the system service, then an active Ollama model, then the
// engine state. With the service in use and an Ollama model still active, the service's title is
// shown.
QString EngineStatusLine::menuTitle(const TranslatorViewModel& vm) {
    if (vm.useAppleTranslation())
        return systemTranslationTitle();
    if (const auto ollama = vm.activeOllamaModel())
        return *ollama;
    const EngineState state = vm.engineState();
    if (state.is(EngineState::Kind::Failed) || state.is(EngineState::Kind::Empty))
        return tr("No model");
    return state.modelName();
}

// Tests in the same order as menuTitle, so that name and colour describe the same engine. An
// invalid colour means there is no special status, and showState then picks one from the palette.
QColor EngineStatusLine::statusColor(const TranslatorViewModel& vm) {
    if (vm.useAppleTranslation())
        return QColor(Qt::blue);
    if (vm.activeOllamaModel())
        return QColor(Qt::darkGreen);
    switch (vm.engineState().kind()) {
    case EngineState::Kind::Failed:
        return QColor(Qt::red);
    case EngineState::Kind::Translating:
        return QColor(255, 140, 0);
    case EngineState::Kind::Ready:
        return QColor(Qt::darkGreen);
    case EngineState::Kind::Loading:
    case EngineState::Kind::Empty:
        break;
    }
    return {}; // the secondary text colour
}

// Can be called at any time and any number of times: it reads everything afresh from the view
// model and keeps nothing but the rebuild flag.
void EngineStatusLine::showState() {
    const EngineState state = m_vm->engineState();
    const bool loading = state.is(EngineState::Kind::Loading);
    const bool failed = state.is(EngineState::Kind::Failed);
    m_busy->setVisible(loading || state.is(EngineState::Kind::Translating));
    m_loading->setVisible(loading);
    // While a model loads the menu is hidden, so no other engine can be chosen until it ends.
    m_menuButton->setVisible(!loading);
    m_failure->setVisible(failed);
    if (loading) {
        // Both values go into a single arg call, so a percent sign followed by a digit in a model
        // name is not taken for a placeholder.
        m_loading->setText(tr("Loading %1\u2026 %2").arg(state.modelName(), formatPercent(state.progress())));
    }
    if (failed) {
        // The label has room for the start of a long message only; the tooltip carries the whole
        // of it.
        m_failure->setText(m_failure->fontMetrics().elidedText(state.message(), Qt::ElideRight, 200));
        m_failure->setToolTip(state.message());
    }

    m_menuButton->setText(menuTitle(*m_vm));
    QColor color = statusColor(*m_vm);
    // An invalid QColor would be named as black in the style sheet, so the fallback has to be
    // chosen before name() is called.
    if (!color.isValid())
        color = palette().color(QPalette::PlaceholderText);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(color.name()));
    m_menuButton->setEnabled(!m_vm->isTranslating());
    // A choice changes what the menu lists; its items are rebuilt after the choice has run.
    if (!m_menuRebuildQueued) {
        // Several signals in a row share one rebuild: the first sets the flag and queues the call,
        // the others find it set.
        m_menuRebuildQueued = true;
        QMetaObject::invokeMethod(this, &EngineStatusLine::flushMenu, Qt::QueuedConnection);
    }
}

// Reached both from the queued call and from the menu about to open. Whichever comes first does
// the work, and the other finds the flag cleared and does nothing.
void EngineStatusLine::flushMenu() {
    if (m_menuRebuildQueued)
        rebuildMenu();
}

void EngineStatusLine::rebuildMenu() {
    m_menuRebuildQueued = false;
    // Clearing deletes the actions this menu owns, which is why a rebuild must not run inside the
    // triggered handler of one of them.
    m_menu->clear();
    addOllamaModels();
    const QStringList installed = m_vm->installedModels();
    if (!installed.isEmpty()) {
        m_menu->addSection(tr("MLX"));
        const EngineState state = m_vm->engineState();
        const ModelErrors errors = m_vm->modelErrors();
        for (const QString& id : installed) {
            // An installed model is checked only when the engine is ready with exactly this id and
            // no Ollama model is active, so a model that is still loading is not marked.
            const bool checked = !m_vm->activeOllamaModel() && state == EngineState::ready(id);
            QAction* choice;
            if (const auto error = errors.constFind(id); error != errors.cend()) {
                // A failed model stays choosable, marked with its error: choosing it loads it again.
                const QString mark = m_menu->fontMetrics().elidedText(*error, Qt::ElideRight, 240);
                choice = addChoice(m_menu, tr("%1 \u2014 %2").arg(id, mark), false);
                choice->setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning")));
                choice->setToolTip(*error);
            } else {
                choice = addChoice(m_menu, id, checked);
            }
            // The handler copies the id because the loop's reference is gone by the time the item
            // is chosen. With the view model as context, the connection ends when that object
            // does.
            connect(choice, &QAction::triggered, m_vm,
                    [vm = m_vm, id] { launchDetached(loadModel(vm, id), lcApp()); });
        }
    }
    if (m_vm->appleTranslationAvailable()) {
        m_menu->addSeparator();
        QAction* choice = addChoice(m_menu, systemTranslationTitle(), m_vm->useAppleTranslation());
        connect(choice, &QAction::triggered, m_vm, &TranslatorViewModel::selectAppleTranslation);
    }
    // Never a dead end: with no engine at all the menu still leads to the models.
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("Manage Models\u2026")), &QAction::triggered, this,
            &EngineStatusLine::manageModelsRequested);
}

// Keeps the menu short. With 30 models and the chosen one at index 20, it lists the first 12, then
// the chosen one, then an entry for all 30. With 12 or fewer it lists them all and adds no such
// entry.
void EngineStatusLine::addOllamaModels() {
    const QList<OllamaEngine::OllamaModel>& models = m_vm->ollamaModels();
    if (models.isEmpty())
        return;
    m_menu->addSection(tr("Ollama"));
    const std::optional<QString> chosen = m_vm->activeOllamaModel();
    // The lambda may hold chosen by reference since it is used only within this method, while the
    // handler outlives it and so copies the name. An empty chosen equals no name, which leaves
    // every item unchecked.
    const auto addModel = [this, &chosen](const QString& name) {
        QAction* choice = addChoice(m_menu, name, chosen == name);
        connect(choice, &QAction::triggered, m_vm, [vm = m_vm, name] { vm->selectOllamaModel(name); });
    };
    const qsizetype listed = std::min<qsizetype>(models.size(), kMenuOllamaModels);
    bool chosenListed = false;
    for (qsizetype i = 0; i < listed; ++i) {
        addModel(models[i].name);
        chosenListed = chosenListed || chosen == models[i].name;
    }
    if (listed == models.size())
        return;
    // Only the unlisted rest is searched, so the chosen model is not added twice, and one that is
    // no longer in the list at all is not added. Testing chosen first makes the dereference in the
    // lambda valid.
    if (chosen && !chosenListed &&
        std::any_of(models.begin() + listed, models.end(),
                    [&](const OllamaEngine::OllamaModel& model) { return model.name == *chosen; }))
        addModel(*chosen);
    connect(m_menu->addAction(tr("All Ollama Models (%1)\u2026").arg(QLocale().toString(models.size()))),
            &QAction::triggered, this, &EngineStatusLine::openOllamaChooser);
}

// Keeps at most one chooser open: a second request raises the existing window.
void EngineStatusLine::openOllamaChooser() {
    if (m_chooser) {
        raiseWindow(m_chooser);
        return;
    }
    m_chooser = new OllamaModelChooser(m_vm, window());
    // Closing deletes the dialog, which resets the QPointer m_chooser to null, so the next request
    // builds a new one.
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    m_chooser->open();
}
