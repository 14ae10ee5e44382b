#pragma once

#include <QMainWindow>

#include <qcoro/qcorotask.h>

class EditorFontSize;
class ErrorAlert;
class ShortcutHints;
class SourcePane;
class TargetPane;
class TranslateBar;
class TranslatorViewModel;

// The main window: the source and target panes side by side over the translate bar, the "Error"
// alert and the system translation runs. Its menus are the application's (app/).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(TranslatorViewModel* vm, EditorFontSize* fontSize, QWidget* parent = nullptr);

    // Loads the glossaries and selects the pair, lists the installed models, checks the system
    // service and Ollama, then restores the last engine; each step ends before the next begins.
    QCoro::Task<> startUp();

    TranslatorViewModel* viewModel() const { return m_vm; }
    ShortcutHints* hints() const { return m_hints; }
    SourcePane* sourcePane() const { return m_sourcePane; }
    TargetPane* targetPane() const { return m_targetPane; }
    TranslateBar* translateBar() const { return m_translateBar; }
    ErrorAlert* errorAlert() const { return m_errorAlert; }

private:
    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
    SourcePane* m_sourcePane;
    TargetPane* m_targetPane;
    TranslateBar* m_translateBar;
    ErrorAlert* m_errorAlert;
};
