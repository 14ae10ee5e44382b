/*
 * Wires the application's objects together: requests for a window from the menus and from the main
 * window meet in one slot, and an activation request comes down to open() without a file.
 */
#include "Shell.h"

#include "AppCommands.h"
#include "DocumentImport.h"
#include "QuitGuard.h"
#include "RaiseWindow.h"
#include "SourcePane.h"

Shell::Shell(Setup setup)
    : m_engine(std::move(setup.runtime))
    , m_vm(&m_engine, &m_history, &m_glossary, std::move(setup.options))
    , m_updater(setup.updateFeed, setup.version)
    , m_windows(&m_vm)
    , m_window(&m_vm, &m_fontSize)
    , m_commands(new AppCommands(&m_window, &m_vm, &m_fontSize, &m_updater))
    , m_quitGuard(new QuitGuard(&m_window, &m_windows, &m_vm)) {
    QObject::connect(&m_window, &MainWindow::windowRequested, &m_windows, &AuxiliaryWindows::open);
    QObject::connect(m_commands, &AppCommands::windowRequested, &m_windows, &AuxiliaryWindows::open);
    // The window as context ends this connection when it goes, which is before the view model
    // does.
    QObject::connect(&m_vm, &TranslatorViewModel::activationRequested, &m_window, [this] { open({}); });
}

void Shell::open(const QUrl& file) {
    raiseWindow(&m_window);
    if (!file.isEmpty())
        m_window.sourcePane()->documentImport()->importFile(file);
}
