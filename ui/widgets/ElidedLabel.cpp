/*
 * Keeps the whole text apart from the one QLabel shows, and cuts it anew whenever the text, mode,
 * width, font or style changes. The preferred width is measured from the whole text, so cutting it
 * does not make the label ask for less.
 */
#include "ElidedLabel.h"

#include <QEvent>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == m_fullText)
        return;
    m_fullText = text;
    updateGeometry();
    elide();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    m_mode = mode;
    elide();
}

int ElidedLabel::frameWidth() const {
    // QLabel's hint covers the shown text, so taking that text's width away leaves the
    // surroundings: a hint of 58 for a text of 50 gives 8.
    return QLabel::sizeHint().width() - fontMetrics().horizontalAdvance(text());
}

QSize ElidedLabel::sizeHint() const {
    return {frameWidth() + fontMetrics().horizontalAdvance(m_fullText), QLabel::sizeHint().height()};
}

// QLabel's own minimum width would keep a layout from narrowing the label below its text.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::elide() {
    // Measured as sizeHint measures: elidedText's own test cuts a text given exactly its width.
    const int available = width() - frameWidth();
    const QString shown = fontMetrics().horizontalAdvance(m_fullText) <= available
                              ? m_fullText
                              : fontMetrics().elidedText(m_fullText, m_mode, available);
    setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}
