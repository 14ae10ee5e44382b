#include "CountsLabel.h"

#include "TextCounts.h"

#include <QFuture>
#include <QTimer>
#include <QtConcurrent>

CountsLabel::CountsLabel(QWidget* parent) : QLabel(countsLabel({}), parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CountsLabel::countLater(const QString& text) {
    m_text = text;
    ++m_generation;
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &CountsLabel::count);
}

void CountsLabel::count() {
    m_pending = false;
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
    QtConcurrent::run([text = m_text] { return countText(text); })
        .then(this, [this, generation = m_generation](const TextCounts& counts) {
            m_counting = false;
            showCounts(generation, counts);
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
