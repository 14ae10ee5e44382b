/*
 * Follows the Ctrl key through an event filter on the application and signals each change, so that
 * controls can ask for their titles again. Events are only watched and go on to their receivers.
 */
#include "ShortcutHints.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

ShortcutHints::ShortcutHints(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

void ShortcutHints::setShown(bool shown) {
    // A held key repeats its press; listeners hear only of a change.
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

QString ShortcutHints::title(const QString& title, const QKeySequence& key) const {
    return m_shown ? title + QLatin1Char(' ') + key.toString(QKeySequence::NativeText) : title;
}

int ShortcutHints::widthWithHint(const QWidget* control, const QKeySequence& key) const {
    const int width = control->sizeHint().width();
    // A control showing the hint already counts it in its size hint.
    if (m_shown)
        return width;
    return width + control->fontMetrics().horizontalAdvance(QLatin1Char(' ') + key.toString(QKeySequence::NativeText));
}

bool ShortcutHints::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Platforms differ in whether the Ctrl key's own events carry its modifier.
        if (key->key() == Qt::Key_Control)
            setShown(event->type() == QEvent::KeyPress);
        else
            setShown(key->modifiers().testFlag(Qt::ControlModifier));
        break;
    }
    case QEvent::ApplicationDeactivate:
        // The release of Ctrl may go to another application, which would leave the hints on.
        setShown(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
