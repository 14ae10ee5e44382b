#pragma once

#include <QObject>

class QWidget;

// Escape, with any modifiers, closes the guarded window while a widget of that window has the
// keyboard, the caret in one of its text fields included. Keys of other windows pass on, so a
// dialog over the window takes its own Escape. Lives as long as the window.
class EscapeCloses : public QObject {
    Q_OBJECT
public:
    explicit EscapeCloses(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};
