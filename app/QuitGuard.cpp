/*
 * Every way out, whether the user closes the window, quit() or quitNow(), becomes a Close event of
 * the main window, which the event filter either holds back or lets through. Held back, the event
 * ends there and a question opens; its quit button starts a second close through quitNow(), which
 * passes unasked. Let through, it takes the download and the auxiliary windows along and queues
 * the end of the event loop.
 */
#include "QuitGuard.h"

#include "AuxiliaryWindows.h"
#include "GlossaryStore.h"
#include "TranslatorViewModel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

QuitGuard::QuitGuard(QMainWindow* window, AuxiliaryWindows* windows, TranslatorViewModel* vm)
    : QObject(window)
    , m_window(window)
    , m_windows(windows)
    , m_vm(vm) {
    window->installEventFilter(this);
}

void QuitGuard::quit() {
    m_window->close();
}

// The flag is set before close(), because close() delivers its event to the filter before it
// returns. It is never reset, so the filter asks nothing from then on.
void QuitGuard::quitNow() {
    m_mayLose = true;
    m_window->close();
}

// Returning true stops the event before the window sees it; false passes it on, so the window
// closes in its usual way.
bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::Close)
        return false;
    if (!m_mayLose) {
        // What waits for a pause is written now: a write that fails is known before the window goes.
        m_vm->flushAutoSaves();
        m_vm->glossary()->flushPendingSaves();
        if (const QList<Reason> reasons = losses(); !reasons.isEmpty()) {
            // An event both ignored and filtered leaves the window open. The question does not
            // block, so this close is over before the user answers.
            event->ignore();
            ask(reasons);
            return true;
        }
    }
    // Reached only when nothing would be lost or the loss is accepted; stopping the download any
    // earlier would lose it even if the user then kept the window.
    m_vm->cancelDownload();
    for (const WindowId id : {WindowId::Glossary, WindowId::Models, WindowId::About}) {
        if (QWidget* window = m_windows->window(id))
            window->close();
    }
    // Once this close is done; whatever window is still open (a sheet of the main window) closes too.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return false;
}

// The order matters: ask() takes its title and its quit button from the first entry.
QList<QuitGuard::Reason> QuitGuard::losses() const {
    QList<Reason> reasons;
    if (const auto saves = failedSaves())
        reasons.append(*saves);
    if (m_vm->hasUnsavedText()) {
        reasons.append({tr("Discard the text you typed?"),
                        tr("It is in no saved translation. Quitting loses it."), tr("Discard and Quit"),
                        tr("Cancel")});
    }
    if (m_vm->isDownloading()) {
        reasons.append(
            {tr("Quit and stop the download?"),
             tr("%1 is still downloading. A stopped download cannot resume: it starts again from the "
                "beginning.")
                 .arg(m_vm->downloadingModelId().value_or(tr("A model"))),
             tr("Quit"), tr("Keep Downloading")});
    }
    return reasons;
}

// Folds all failures into one reason, a line for each: a failed translation and two failed
// glossaries give three lines under a single question.
std::optional<QuitGuard::Reason> QuitGuard::failedSaves() const {
    QStringList failures;
    if (m_vm->hasFailedAutoSave())
        failures.append(tr("The translation: %1").arg(m_vm->saveStatus().message()));
    const QMap<QString, QString>& glossaries = m_vm->glossary()->failedSaves();
    for (auto it = glossaries.cbegin(); it != glossaries.cend(); ++it)
        failures.append(tr("The glossary %1: %2").arg(it.key(), it.value()));
    if (failures.isEmpty())
        return std::nullopt;
    return Reason{
        tr("Quit without saving?"),
        tr("These changes could not be written, and Tobrin keeps trying. Quitting now loses them.") +
            QStringLiteral("\n\n") + failures.join(QLatin1Char('\n')),
        tr("Quit Without Saving"), tr("Cancel")};
}

void QuitGuard::ask(const QList<Reason>& reasons) {
    // A further close while the question is open brings it forward instead of stacking a second
    // one; its text stays as it was when it opened.
    if (m_question) {
        m_question->raise();
        return;
    }
    // With unsaved text and a running download, the title is "Discard the text you typed?", both
    // details follow with a blank line between them, and the buttons read "Discard and Quit" and
    // "Cancel". With the download alone, the second button reads "Keep Downloading".
    const Reason& first = reasons.constFirst();
    QStringList details;
    for (const Reason& reason : reasons)
        details.append(reason.detail);
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(first.question);
    box->setTextFormat(Qt::PlainText);
    box->setText(first.question);
    box->setInformativeText(details.join(QStringLiteral("\n\n")));
    // Wide enough that a repository id or a path is not broken over several lines.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    QPushButton* quit = box->addButton(first.quitTitle, QMessageBox::DestructiveRole);
    // With several reasons, keeping the window keeps them all.
    QPushButton* keep =
        box->addButton(reasons.size() == 1 ? first.keepTitle : tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    // Escape counts as keeping the window, so dismissing the question never quits.
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton* clicked) {
        if (clicked == quit)
            quitNow();
    });
    // Answered, it is gone: the next close asks afresh about what is lost then.
    connect(box, &QDialog::finished, this, [this] { m_question.clear(); });
    m_question = box;
    box->open();
}
