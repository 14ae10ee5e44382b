#include "QuitGuard.h"

#include "AuxiliaryWindows.h"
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

void QuitGuard::quitNow() {
    m_mayStopDownload = true;
    m_window->close();
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::Close)
        return false;
    if (m_vm->isDownloading() && !m_mayStopDownload) {
        event->ignore();
        ask();
        return true;
    }
    m_vm->cancelDownload();
    for (const WindowId id : {WindowId::Glossary, WindowId::Models, WindowId::About}) {
        if (QWidget* window = m_windows->window(id))
            window->close();
    }
    // Once this close is done; whatever window is still open (a sheet of the main window) closes too.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return false;
}

void QuitGuard::ask() {
    if (m_question) {
        m_question->raise();
        return;
    }
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Quit and stop the download?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("Quit and stop the download?"));
    box->setInformativeText(tr("%1 is still downloading. A stopped download cannot resume: it starts again "
                               "from the beginning.")
                                .arg(m_vm->downloadingModelId().value_or(tr("A model"))));
    // Wide enough that the repository id is not broken over several lines.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    QPushButton* quit = box->addButton(tr("Quit"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(tr("Keep Downloading"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton* clicked) {
        if (clicked != quit)
            return;
        quitNow();
    });
    m_question = box;
    box->open();
}
