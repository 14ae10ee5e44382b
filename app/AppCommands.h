#pragma once

#include "WindowId.h"

#include <QObject>

class EditorFontSize;
class QAction;
class QMainWindow;
class TranslatorViewModel;
class UpdaterController;

// The application's menu commands, in the main window's menu bar; their shortcuts act from every
// window of the application. Their disabled rules follow the view model as it changes; each owns
// its shortcut alone.
class AppCommands : public QObject {
    Q_OBJECT
public:
    AppCommands(QMainWindow* window, TranslatorViewModel* vm, EditorFontSize* fontSize, UpdaterController* updater);

    QAction* translate() const { return m_translate; }
    QAction* cancelTranslation() const { return m_cancelTranslation; }
    QAction* clearAll() const { return m_clearAll; }
    QAction* quit() const { return m_quit; }
    QAction* increaseFontSize() const { return m_increaseFontSize; }
    QAction* decreaseFontSize() const { return m_decreaseFontSize; }
    QAction* actualSize() const { return m_actualSize; }
    QAction* checkForUpdates() const { return m_checkForUpdates; }
    QAction* openModels() const { return m_openModels; }
    QAction* openGlossary() const { return m_openGlossary; }
    QAction* about() const { return m_about; }

signals:
    // The application opens the window, or brings it to the front.
    void windowRequested(WindowId id);

private:
    void showRules();

    TranslatorViewModel* m_vm;
    QAction* m_translate;
    QAction* m_cancelTranslation;
    QAction* m_clearAll;
    QAction* m_quit;
    QAction* m_increaseFontSize;
    QAction* m_decreaseFontSize;
    QAction* m_actualSize;
    QAction* m_checkForUpdates;
    QAction* m_openModels;
    QAction* m_openGlossary;
    QAction* m_about;
};
