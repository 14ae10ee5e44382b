#pragma once

#include "ImportExport.h"

#include <QObject>

class DocumentTasks;
class QAction;
class QFileDialog;
class QMenu;
class QWidget;
class TranslatorViewModel;

// "Save as…": the translation written as a document. Choosing a format opens a save dialog for
// that format alone, then the export runs. Pages is not offered: it cannot be written on this
// computer.
class TranslationExport : public QObject {
    Q_OBJECT
public:
    TranslationExport(TranslatorViewModel* vm, QWidget* window);

    // "Save as…", Ctrl+S: plain text, the menu's primary action.
    QAction* saveAction() const { return m_save; }
    // One item per format, in order.
    QMenu* menu() const { return m_menu; }
    // The save dialog while it is open, else null.
    QFileDialog* dialog() const { return m_dialog; }
    void exportTranslation(ImportExport::ExportFormat format);
    DocumentTasks* tasks() const { return m_tasks; }

private:
    void showRules();

    TranslatorViewModel* m_vm;
    QWidget* m_window;
    QAction* m_save;
    QMenu* m_menu;
    QFileDialog* m_dialog = nullptr;
    DocumentTasks* m_tasks;
    QString m_folder; // where the dialog opens: the last folder saved in
};
