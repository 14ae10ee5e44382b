#pragma once

#include <QElapsedTimer>
#include <QLabel>

#include <chrono>

class QTimer;

struct TextCounts;

// "%1 words · %2 characters" of a text. Counting waits for the event loop's next turn, so a burst
// of changes (a paste, a streamed translation) is counted once, for its last text. A long text is
// counted on a worker thread while the counts shown so far stay, once it has rested a moment (or
// after a second of steady change): counting it takes longer than typing a letter, and a text the
// worker reads cannot be edited in place (TextBufferPool). One count runs at a time, and the last
// text given is always the last one counted, so an older count never replaces a newer one.
class CountsLabel : public QLabel {
    Q_OBJECT
public:
    // Longer texts are counted on a worker: counting this many characters takes a few milliseconds.
    static constexpr qsizetype kCountInPlace = 64 * 1024;
    static constexpr std::chrono::milliseconds kRest{300};
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    explicit CountsLabel(QWidget* parent = nullptr);

    void countLater(const QString& text);

private:
    void count();
    void showCounts(quint64 generation, const TextCounts& counts);

    QString m_text;
    QTimer* m_rest;              // until a long text is counted
    QElapsedTimer m_waitingSince; // the first change of a long text not yet counted
    quint64 m_generation = 0; // of m_text
    quint64 m_shown = 0;      // the generation whose counts are shown
    bool m_pending = false;
    bool m_counting = false; // a worker counts an earlier text
};
