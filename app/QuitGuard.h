#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <optional>

class AuxiliaryWindows;
class QMainWindow;
class TranslatorViewModel;

// How the application ends. Closing the main window ends it, and the auxiliary windows close with
// it (the Models window opens by itself at a first launch and must not keep a process running
// without its main window); Quit and the termination signals end it the same way, so the pending
// saves are written as the objects go.
//
// Closing writes the pending saves first and asks before anything would be lost: a save that still
// fails ("Quit without saving?"), a text kept nowhere ("Discard the text you typed?"), a model
// download, which cannot resume ("Quit and stop the download?"). One question names every reason;
// keeping the window is its default. A termination signal waits for no answer.
class QuitGuard : public QObject {
    Q_OBJECT
public:
    QuitGuard(QMainWindow* window, AuxiliaryWindows* windows, TranslatorViewModel* vm);

    // As closing the main window: asks first when something would be lost.
    void quit();
    // Without asking.
    void quitNow();
    // The open question, or null.
    QMessageBox* question() const { return m_question; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Reason {
        QString question;
        QString detail;
        QString quitTitle;
        QString keepTitle;
    };
    // What quitting now would lose, the most serious first.
    QList<Reason> losses() const;
    std::optional<Reason> failedSaves() const;
    void ask(const QList<Reason>& reasons);

    QMainWindow* m_window;
    AuxiliaryWindows* m_windows;
    TranslatorViewModel* m_vm;
    QPointer<QMessageBox> m_question;
    bool m_mayLose = false;
};
