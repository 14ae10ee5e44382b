#pragma once

#include <QKeySequence>
#include <QObject>

class QWidget;

// Whether Ctrl is held: the window's controls then show their shortcut after their title.
class ShortcutHints : public QObject {
    Q_OBJECT
public:
    // Watches the keyboard of the whole application while it lives.
    explicit ShortcutHints(QObject* parent = nullptr);

    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    // "Translate" or, while shown, "Translate Ctrl+T".
    QString title(const QString& title, const QKeySequence& key) const;
    // How wide the control showing title(…, key) is once the hint shows, whether it shows now or not.
    int widthWithHint(const QWidget* control, const QKeySequence& key) const;

signals:
    void shownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_shown = false;
};
