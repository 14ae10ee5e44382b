#pragma once

#include "WindowId.h"

#include <QMainWindow>

#include <qcoro/qcorotask.h>

class CompareToggle;
class EditorFontSize;
class ErrorAlert;
class HistorySidebar;
class MainToolbar;
class OllamaPrompts;
class ReviewToggle;
class ShortcutHints;
class SourcePane;
class TargetPane;
class TranslateBar;
class TranslatorViewModel;
class WelcomeSheet;
class WorkArea;

// The main window: the toolbar, the history sidebar beside the working area (the source and
// target panes side by side, or the review) over the translate bar, the "Error" alert and the
// system translation runs. Its menus are the application's (app/).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(TranslatorViewModel* vm, EditorFontSize* fontSize, QWidget* parent = nullptr);

    // Loads the glossaries and selects the pair, lists the installed models, checks the system
    // service and Ollama, then restores the last engine; each step ends before the next begins.
    // With no engine after that, asks about Ollama when it was the last engine, else opens the
    // Models window when there is no model to use (once the first-launch wizard, if shown, has
    // closed with still no engine).
    QCoro::Task<> startUp();

    TranslatorViewModel* viewModel() const { return m_vm; }
    ShortcutHints* hints() const { return m_hints; }
    SourcePane* sourcePane() const { return m_sourcePane; }
    TargetPane* targetPane() const { return m_targetPane; }
    TranslateBar* translateBar() const { return m_translateBar; }
    ErrorAlert* errorAlert() const { return m_errorAlert; }
    MainToolbar* toolbar() const { return m_toolbar; }
    OllamaPrompts* ollamaPrompts() const { return m_ollamaPrompts; }
    HistorySidebar* historySidebar() const { return m_historySidebar; }
    WorkArea* workArea() const { return m_workArea; }
    ReviewToggle* reviewToggle() const { return m_reviewToggle; }
    CompareToggle* compareToggle() const { return m_compareToggle; }
    WelcomeSheet* welcome() const { return m_welcome; }

    // Asks the application for an auxiliary window (it opens it, or brings it to the front).
    void openWindow(WindowId id) { emit windowRequested(id); }

signals:
    void windowRequested(WindowId id);

private:
    void openModelsAfterWizard();

    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
    SourcePane* m_sourcePane;
    TargetPane* m_targetPane;
    TranslateBar* m_translateBar;
    ErrorAlert* m_errorAlert;
    MainToolbar* m_toolbar;
    OllamaPrompts* m_ollamaPrompts;
    HistorySidebar* m_historySidebar;
    WorkArea* m_workArea;
    ReviewToggle* m_reviewToggle;
    CompareToggle* m_compareToggle;
    WelcomeSheet* m_welcome;
};
