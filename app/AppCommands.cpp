#include "AppCommands.h"

#include "EditorFontSize.h"
#include "Shortcuts.h"
#include "SourcePane.h"
#include "TranslatorViewModel.h"
#include "UpdaterController.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction* addCommand(QMenu* menu, const QString& title, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    // The Glossary and Models windows have no menus: the commands act from every window.
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

} // namespace

AppCommands::AppCommands(QMainWindow* window, TranslatorViewModel* vm, EditorFontSize* fontSize,
                         UpdaterController* updater)
    : QObject(window), m_vm(vm) {
    QMenu* translation = window->menuBar()->addMenu(tr("&Translation"));
    m_translate = addCommand(translation, tr("Translate"), Shortcuts::translate());
    m_cancelTranslation = addCommand(translation, tr("Cancel Translation"), Shortcuts::cancelTranslation());
    translation->addSeparator();
    m_clearAll = addCommand(translation, tr("Clear All"), Shortcuts::clearAll());
    translation->addSeparator();
    // Linux applications keep Quit, Ctrl+Q, at the end of their first menu. Spelled out: the
    // platform's standard Quit key is empty outside a desktop session (offscreen, some themes).
    m_quit = addCommand(translation, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);

    QMenu* view = window->menuBar()->addMenu(tr("&View"));
    m_increaseFontSize = addCommand(view, tr("Increase Font Size"), Shortcuts::increaseFontSize());
    m_decreaseFontSize = addCommand(view, tr("Decrease Font Size"), Shortcuts::decreaseFontSize());
    m_actualSize = addCommand(view, tr("Actual Size"), Shortcuts::actualFontSize());

    QMenu* windows = window->menuBar()->addMenu(tr("&Window"));
    m_openModels = addCommand(windows, tr("Models"), Shortcuts::openModels());
    m_openGlossary = addCommand(windows, tr("Glossary"), Shortcuts::openGlossary());

    QMenu* help = window->menuBar()->addMenu(tr("&Help"));
    m_about = help->addAction(tr("About Tobrin"));
    m_checkForUpdates = help->addAction(tr("Check for Updates\u2026"));

    connect(m_translate, &QAction::triggered, vm, &TranslatorViewModel::startTranslation);
    connect(m_cancelTranslation, &QAction::triggered, vm, &TranslatorViewModel::cancelTranslation);
    connect(m_clearAll, &QAction::triggered, vm, [vm] { SourcePane::clearEverything(vm); });
    // As closing the main window does, question included.
    connect(m_quit, &QAction::triggered, window, &QWidget::close);
    connect(m_increaseFontSize, &QAction::triggered, fontSize, &EditorFontSize::increase);
    connect(m_decreaseFontSize, &QAction::triggered, fontSize, &EditorFontSize::decrease);
    connect(m_actualSize, &QAction::triggered, fontSize, &EditorFontSize::reset);
    connect(m_checkForUpdates, &QAction::triggered, updater, &UpdaterController::checkForUpdates);
    connect(m_openModels, &QAction::triggered, this, [this] { emit windowRequested(WindowId::Models); });
    connect(m_openGlossary, &QAction::triggered, this, [this] { emit windowRequested(WindowId::Glossary); });
    connect(m_about, &QAction::triggered, this, [this] { emit windowRequested(WindowId::About); });
    for (auto signal : {&TranslatorViewModel::isTranslatingChanged, &TranslatorViewModel::sourceTextChanged,
                        &TranslatorViewModel::targetTextChanged}) {
        connect(vm, signal, this, &AppCommands::showRules);
    }
    showRules();
}

void AppCommands::showRules() {
    const bool translating = m_vm->isTranslating();
    // A model that is still loading does not disable the menu's Translate.
    m_translate->setEnabled(!translating && !m_vm->sourceText().isEmpty());
    m_cancelTranslation->setEnabled(translating);
    // A run keeps writing the target and would record an entry without its source.
    m_clearAll->setEnabled(!translating && !(m_vm->sourceText().isEmpty() && m_vm->targetText().isEmpty()));
}
