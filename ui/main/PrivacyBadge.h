#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

// The "Private · On-device" capsule of the translate bar. On a full-moon day it turns yellow with
// a moon, and a click opens the moon sheet; on other days it shows a lock, and only a click with
// Alt held opens the sheet. Window managers that take Alt+click for moving windows leave
// Ctrl+Alt+click through, which counts too. The day is judged afresh at every paint and click.
// The sheet opens over the badge's window.
class PrivacyBadge : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyBadge(QWidget* parent = nullptr);

    // Whether the badge shows the moon now.
    bool showsMoon() const;
    // Replaces the clock; use only for testing.
    void setClockForTesting(std::function<QDateTime()> now) { m_now = std::move(now); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moonEggTapped(Qt::KeyboardModifiers modifiers);

    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    QString m_text;
};
