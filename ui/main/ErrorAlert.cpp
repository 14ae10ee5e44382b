/*
 * Keeps one message box in step with the view model's last error, in both directions: a new error
 * opens it or replaces its text, and finishing it clears the error.
 */
#include "ErrorAlert.h"

#include "TranslatorViewModel.h"

#include <QMessageBox>

ErrorAlert::ErrorAlert(TranslatorViewModel* vm, QWidget* window)
    : QObject(window), m_vm(vm), m_box(new QMessageBox(window)) {
    m_box->setIcon(QMessageBox::Warning);
    m_box->setWindowTitle(tr("Error"));
    m_box->setTextFormat(Qt::PlainText);
    m_box->setStandardButtons(QMessageBox::Ok);
    connect(m_box, &QMessageBox::finished, vm, [vm] { vm->setLastError(std::nullopt); });
    connect(vm, &TranslatorViewModel::lastErrorChanged, this, &ErrorAlert::showError);
    showError();
}

void ErrorAlert::showError() {
    const std::optional<QString> error = m_vm->lastError();
    if (!error) {
        // The error can also be cleared elsewhere, and the open box must then close.
        if (m_box->isVisible())
            m_box->done(QMessageBox::Ok);
        return;
    }
    m_box->setText(*error);
    if (!m_box->isVisible())
        m_box->open();
}
