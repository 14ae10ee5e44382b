/*
 * Brings a document into the source pane. A file picked in the dialog and one passed straight to
 * importFile take the same path: the view model starts the import, and DocumentTasks follows it
 * and reports a failure. At most one dialog is open at a time, and m_dialog tells whether there is
 * one.
 */
#include "DocumentImport.h"

#include "DataPaths.h"
#include "DocumentTasks.h"
#include "Shortcuts.h"
#include "TranslatorViewModel.h"

#include <QAction>
#include <QFileDialog>

DocumentImport::DocumentImport(TranslatorViewModel* vm, QWidget* window)
    : QObject(window)
    , m_vm(vm)
    , m_window(window)
    , m_choose(new QAction(QIcon::fromTheme(QStringLiteral("document-open")), tr("Choose file\u2026"), this))
    , m_tasks(new DocumentTasks(vm, this))
    , m_folder(DataPaths::documentsFolder()) {
    m_choose->setShortcut(Shortcuts::chooseFile());
    connect(m_choose, &QAction::triggered, this, &DocumentImport::chooseFile);
}

void DocumentImport::chooseFile() {
    if (m_dialog) {
        // A second dialog would overwrite m_dialog while the first is still open, so the existing
        // one is brought forward.
        m_dialog->raise();
        return;
    }
    m_dialog = new QFileDialog(m_window, tr("Choose file"), m_folder);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setFileMode(QFileDialog::ExistingFile);
    // Plain text, RTF, HTML, Word, OpenDocument, Pages and Markdown.
    m_dialog->setNameFilter(tr("Documents") +
                            QStringLiteral(" (*.txt *.rtf *.html *.htm *.docx *.doc *.odt *.pages *.md)"));
    connect(m_dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        m_folder = QFileInfo(file).path();
        importFile(QUrl::fromLocalFile(file));
    });
    // Deleted later; from here on a new one may open.
    connect(m_dialog, &QDialog::finished, this, [this] { m_dialog = nullptr; });
    // Does not block; the choice arrives through fileSelected.
    m_dialog->open();
}

void DocumentImport::importFile(const QUrl& file) {
    m_tasks->follow(file.fileName(), m_vm->importFile(file));
}
