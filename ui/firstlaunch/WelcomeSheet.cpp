/*
 * Creates the wizard on a first launch, opens it when the window is shown, and records its
 * dismissal.
 */
#include "WelcomeSheet.h"

#include "FirstLaunchWizard.h"

#include <QEvent>
#include <QSettings>
#include <QTimer>
#include <QWidget>

WelcomeSheet::WelcomeSheet(TranslatorViewModel* vm, QWidget* window) : QObject(window), m_window(window) {
    if (QSettings().value(kHasLaunchedBeforeKey).toBool())
        return;
    m_wizard = new FirstLaunchWizard(vm, [this] { dismiss(); }, window);
    window->installEventFilter(this);
}

FirstLaunchWizard* WelcomeSheet::wizard() const { return m_wizard; }

bool WelcomeSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Show) {
        // One show is enough; later shows of the window must not open the wizard again.
        m_window->removeEventFilter(this);
        // Once the window is on screen, so the sheet has a window to sit over.
        if (m_wizard)
            QTimer::singleShot(0, m_wizard, &QDialog::open);
    }
    return QObject::eventFilter(watched, event);
}

void WelcomeSheet::dismiss() {
    QSettings().setValue(kHasLaunchedBeforeKey, true);
    m_wizard->hide();
    // Deletion is deferred because this runs inside one of the wizard's own member functions,
    // which still has to return.
    m_wizard->deleteLater();
    // Cleared before the signal, so listeners already see a null wizard().
    m_wizard = nullptr;
    m_window->activateWindow();
    emit dismissed();
}
