#pragma once

#include "AuxiliaryWindows.h"
#include "EditorFontSize.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "MainWindow.h"
#include "model/ModelEngine.h"
#include "TranslatorViewModel.h"
#include "UpdaterController.h"

#include <QUrl>
#include <QVersionNumber>

#include <memory>

class AppCommands;
class QuitGuard;

// The application's long-lived objects and its windows, made once in this order. They go in the
// reverse order when the process ends, the windows first: the view model and the glossary store
// then write their pending saves.
class Shell {
public:
    struct Setup {
        std::shared_ptr<ModelRuntime> runtime;
        TranslatorViewModel::Options options;
        QUrl updateFeed; // empty: this build checks for no updates
        QVersionNumber version;
    };

    explicit Shell(Setup setup);

    TranslatorViewModel& viewModel() { return m_vm; }
    MainWindow& mainWindow() { return m_window; }
    AuxiliaryWindows& windows() { return m_windows; }
    AppCommands& commands() { return *m_commands; }
    QuitGuard& quitGuard() { return *m_quitGuard; }

    // Brings the main window to the front and imports the file, when there is one.
    void open(const QUrl& file);

private:
    ModelEngine m_engine;
    HistoryStore m_history;
    GlossaryStore m_glossary;
    TranslatorViewModel m_vm;
    UpdaterController m_updater;
    EditorFontSize m_fontSize;
    AuxiliaryWindows m_windows;
    MainWindow m_window;
    AppCommands* m_commands;
    QuitGuard* m_quitGuard;
};
