#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class TranslatorViewModel;

// The selected engine and its state at the end of the translate bar, with the model menu that
// switches between Ollama models, installed MLX models and the system translation service, and
// always offers "Manage Models…".
class EngineStatusLine : public QWidget {
    Q_OBJECT
public:
    // The Ollama models the menu lists itself (the chosen one besides); a longer list is chosen
    // from in its own window, so the menu always fits on the screen.
    static constexpr int kMenuOllamaModels = 12;

    explicit EngineStatusLine(TranslatorViewModel* vm, QWidget* parent = nullptr);

    static QString menuTitle(const TranslatorViewModel& vm);
    static QColor statusColor(const TranslatorViewModel& vm);

    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }
    QProgressBar* busyIndicator() const { return m_busy; }
    QLabel* loadingLabel() const { return m_loading; }
    QLabel* failureLabel() const { return m_failure; }
    // The Ollama models window of "All Ollama Models…", while it is open.
    QDialog* ollamaChooser() const { return m_chooser; }

signals:
    void manageModelsRequested();

private:
    void showState();
    void flushMenu();
    void rebuildMenu();
    void addOllamaModels();
    void openOllamaChooser();

    TranslatorViewModel* m_vm;
    QProgressBar* m_busy;
    QLabel* m_loading;
    QToolButton* m_menuButton;
    QMenu* m_menu;
    QLabel* m_failure;
    bool m_menuRebuildQueued = false;
    QPointer<QDialog> m_chooser;
};
