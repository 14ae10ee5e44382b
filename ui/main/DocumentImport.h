#pragma once

#include <QObject>
#include <QUrl>

class DocumentTasks;
class QAction;
class QFileDialog;
class QWidget;
class TranslatorViewModel;

// Documents into the source pane: "Choose file…" with its file dialog, and dropped files. A failed
// import changes nothing but the error shown; of several imports the last to finish wins.
class DocumentImport : public QObject {
    Q_OBJECT
public:
    DocumentImport(TranslatorViewModel* vm, QWidget* window);

    // "Choose file…", Ctrl+O: opens the file dialog.
    QAction* chooseAction() const { return m_choose; }
    // The file dialog while it is open, else null.
    QFileDialog* dialog() const { return m_dialog; }
    void importFile(const QUrl& file);
    DocumentTasks* tasks() const { return m_tasks; }

private:
    void chooseFile();

    TranslatorViewModel* m_vm;
    QWidget* m_window;
    QAction* m_choose;
    QFileDialog* m_dialog = nullptr;
    DocumentTasks* m_tasks;
    QString m_folder; // where the dialog opens: the last folder a file was chosen in
};
