#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class AuxiliaryWindows;
class QMainWindow;
class TranslatorViewModel;

// How the application ends. Closing the main window ends it, stopping a running download, and the auxiliary windows close with
// it (the Models window opens by itself at a first launch and must not keep a process running
// without its main window); Quit and the termination signals end it the same way, so the pending
// saves are written as the objects go. While a model download runs, which cannot resume, closing
// asks first; a termination signal waits for no answer.
class QuitGuard : public QObject {
    Q_OBJECT
public:
    QuitGuard(QMainWindow* window, AuxiliaryWindows* windows, TranslatorViewModel* vm);

    // As closing the main window: asks first while a download runs.
    void quit();
    // Without asking.
    void quitNow();
    // The open "Quit and stop the download?" question, or null.
    QMessageBox* question() const { return m_question; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ask();

    QMainWindow* m_window;
    AuxiliaryWindows* m_windows;
    TranslatorViewModel* m_vm;
    QPointer<QMessageBox> m_question;
    bool m_mayStopDownload = false;
};
