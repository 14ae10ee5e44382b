#pragma once

#include <QLabel>

// "%1 words · %2 characters" of a text. Counting waits for the event loop's next turn, so a burst
// of changes (a paste, a streamed translation) is counted once, for its last text.
class CountsLabel : public QLabel {
    Q_OBJECT
public:
    explicit CountsLabel(QWidget* parent = nullptr);

    void countLater(const QString& text);
    // Counts a pending text now.
    void flush();

private:
    QString m_text;
    bool m_pending = false;
};
