/*
 * Gives each text a generation number and shows a count only if its number is above the one shown.
 * Short texts come to count() through a zero timer, long ones through the rest timer, and only the
 * long ones go on to a worker.
 */
#include "CountsLabel.h"

#include "TextCounts.h"

#include <QFuture>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

CountsLabel::CountsLabel(QWidget* parent) : QLabel(countsLabel({}), parent), m_rest(new QTimer(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_rest->setSingleShot(true);
    connect(m_rest, &QTimer::timeout, this, &CountsLabel::count);
}

void CountsLabel::countLater(const QString& text) {
    m_text = text;
    ++m_generation;
    if (text.size() > kCountInPlace) {
        if (!m_waitingSince.isValid())
            m_waitingSince.start();
        const auto waited = std::chrono::milliseconds(m_waitingSince.elapsed());
        // Each change restarts the rest, but never past the longest wait: after 800 ms of changes
        // 200 ms are left, after 1000 ms or more none.
        m_rest->start(std::clamp(kLongestWait - waited, std::chrono::milliseconds(0), kRest));
        return;
    }
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &CountsLabel::count);
}

void CountsLabel::count() {
    m_pending = false;
    m_rest->stop();
    // The next change of a long text then starts a new wait.
    m_waitingSince.invalidate();
    if (m_shown == m_generation)
        return;
    if (m_text.size() <= kCountInPlace) {
        showCounts(m_generation, countText(m_text));
        return;
    }
    // The running count starts the latest text when it ends.
    if (m_counting)
        return;
    m_counting = true;
    // The worker holds its own reference to the text; the continuation runs on the label's thread,
    // so the members need no lock.
    QtConcurrent::run([text = m_text] { return countText(text); })
        .then(this, [this, generation = m_generation](const TextCounts& counts) {
            m_counting = false;
            showCounts(generation, counts);
            // Picks up a text that came during the count; with none, the generations match and it
            // returns.
            count();
        });
}

void CountsLabel::showCounts(quint64 generation, const TextCounts& counts) {
    // A text counted in place meanwhile is newer than the worker's.
    if (generation <= m_shown)
        return;
    m_shown = generation;
    setText(countsLabel(counts));
}
