#pragma once

#include <QLabel>

struct TextCounts;

// "%1 words · %2 characters" of a text. Counting waits for the event loop's next turn, so a burst
// of changes (a paste, a streamed translation) is counted once, for its last text. A long text is
// counted on a worker thread while the counts shown so far stay; one count runs at a time, and the
// last text given is always the last one counted, so an older count never replaces a newer one.
class CountsLabel : public QLabel {
    Q_OBJECT
public:
    // Longer texts are counted on a worker: counting this many characters takes a few milliseconds.
    static constexpr qsizetype kCountInPlace = 64 * 1024;

    explicit CountsLabel(QWidget* parent = nullptr);

    void countLater(const QString& text);

private:
    void count();
    void showCounts(quint64 generation, const TextCounts& counts);

    QString m_text;
    quint64 m_generation = 0; // of m_text
    quint64 m_shown = 0;      // the generation whose counts are shown
    bool m_pending = false;
    bool m_counting = false; // a worker counts an earlier text
};
