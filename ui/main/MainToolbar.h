#pragma once

#include <QToolBar>

class QAction;
class ShortcutHints;

// The main window's toolbar: the mode toggles, then the Glossary and Models buttons. The buttons
// own no shortcut (the Window menu's commands do); while Ctrl is held they show those commands'.
class MainToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit MainToolbar(ShortcutHints* hints, QWidget* parent = nullptr);

    // Places a mode toggle after those added before it and ahead of the buttons.
    void addModeToggle(QAction* toggle);

    QAction* glossaryButton() const { return m_glossary; }
    QAction* modelsButton() const { return m_models; }

private:
    void showTitles();

    ShortcutHints* m_hints;
    QAction* m_glossary;
    QAction* m_models;
};
