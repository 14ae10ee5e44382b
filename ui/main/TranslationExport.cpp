/*
 * Turns a chosen format into a save dialog, and the confirmed path into an export. The save action
 * and the menu items all end in exportTranslation(), which keeps at most one dialog open. Once a
 * file is selected, the handler there starts the export and hands the result to DocumentTasks to
 * follow. m_folder carries the confirmed folder over to the next dialog for the life of this
 * object, and showRules() enables the entries only while there is text to write.
 */
#include "TranslationExport.h"

#include "DataPaths.h"
#include "DocumentTasks.h"
#include "Shortcuts.h"
#include "TranslatorViewModel.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

using ImportExport::ExportFormat;

namespace {

// Qt's own dialog reads a typed name holding double quotes as a list of quoted names and would save
// under one of them, after asking about replacing that one; such a name is refused before that.
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Refuses by not calling the base class, so the dialog stays open with the typed name still in
    // it. The field is found by its object name; if there is none, the check is passed over and
    // the dialog accepts as usual.
    void accept() override {
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name || !name->text().contains(u'"'))
            return QFileDialog::accept();
        auto* box = new QMessageBox(QMessageBox::Warning, TranslationExport::tr("Save as"),
                                    TranslationExport::tr("File names with double quotes (\") can’t be saved "
                                                          "from here: the dialog reads them as several names. "
                                                          "Choose a name without them."),
                                    QMessageBox::Ok, this);
        // open() returns at once, so the box has to outlive this call and delete itself when
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
};

} // namespace

TranslationExport::TranslationExport(TranslatorViewModel* vm, QWidget* window)
    : QObject(window)
    , m_vm(vm)
    , m_window(window)
    , m_save(new QAction(QIcon::fromTheme(QStringLiteral("document-save-as")), tr("Save as\u2026"), this))
    , m_menu(new QMenu(window))
    , m_tasks(new DocumentTasks(vm, this))
    , m_folder(DataPaths::documentsFolder()) {
    m_save->setShortcut(Shortcuts::saveAs());
    connect(m_save, &QAction::triggered, this, [this] { exportTranslation(ExportFormat::txt); });
    const std::pair<QString, ExportFormat> items[] = {
        {tr("Plain Text (.txt)"), ExportFormat::txt},
        {tr("Markdown (.md)"), ExportFormat::md},
        {tr("Word (.docx)"), ExportFormat::docx},
        {tr("Rich Text (.rtf)"), ExportFormat::rtf},
    };
    for (const auto& [label, format] : items) {
        QAction* item = m_menu->addAction(label);
        item->setData(ImportExport::formatText(format));
        // The init-capture makes a real copy of the format: before C++20 a structured binding
        // can't be captured by its plain name.
        connect(item, &QAction::triggered, this, [this, format = format] { exportTranslation(format); });
    }
    connect(vm, &TranslatorViewModel::targetTextChanged, this, &TranslationExport::showRules);
    showRules();
}

void TranslationExport::showRules() {
    const bool hasText = !m_vm->targetText().isEmpty();
    m_save->setEnabled(hasText);
    for (QAction* item : m_menu->actions())
        item->setEnabled(hasText);
}

void TranslationExport::exportTranslation(ExportFormat format) {
    // A second request, even for another format, only brings the open dialog forward; that one
    // keeps its own format.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    const QString extension = ImportExport::formatText(format);
    m_dialog = new SaveDialog(m_window, tr("Save as"), m_folder);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setAcceptMode(QFileDialog::AcceptSave);
    m_dialog->setNameFilter(QStringLiteral("*.") + extension);
    // Added when the typed name has no suffix: "report" is saved as "report.txt" for plain text.
    m_dialog->setDefaultSuffix(extension);
    m_dialog->selectFile(QStringLiteral("translation.") + extension);
    connect(m_dialog, &QFileDialog::fileSelected, this, [this, format](const QString& destination) {
        // Set only on confirmation, so a cancelled dialog leaves the next one opening where this
        // one did.
        m_folder = QFileInfo(destination).path();
        // The text as it is when the user confirms.
        m_tasks->follow(QFileInfo(destination).fileName(),
                        ImportExport::exportDocument(m_vm->targetText(), destination, format));
    });
    // Deleted later; from here on a new one may open.
    connect(m_dialog, &QDialog::finished, this, [this] { m_dialog = nullptr; });
    m_dialog->open();
}
