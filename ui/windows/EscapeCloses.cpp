#include "EscapeCloses.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

EscapeCloses::EscapeCloses(QWidget* window)
    : QObject(window)
    , m_window(window) {
    // The application sees a key before the focused field does, as a local key monitor would.
    qApp->installEventFilter(this);
}

bool EscapeCloses::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    m_window->close();
    return true;
}
