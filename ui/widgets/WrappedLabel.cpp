/*
 * Answers height questions from a four-entry memory before falling back on QLabel's text layout.
 * Changes of text, indent, font, style or contents rectangle empty that memory, since each can
 * alter the wrapping.
 */
#include "WrappedLabel.h"

#include <QEvent>

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WrappedLabel::setText(const QString& text) {
    // An unchanged text returns early and so keeps the remembered heights.
    if (text == this->text())
        return;
    forgetHeights();
    QLabel::setText(text);
}

void WrappedLabel::setIndent(int indent) {
    if (indent == this->indent())
        return;
    forgetHeights();
    QLabel::setIndent(indent);
}

int WrappedLabel::heightForWidth(int width) const {
    width = qMin(width, maximumWidth());
    for (const Height& known : m_heights) {
        if (known.width == width)
            return known.height;
    }
    const int height = QLabel::heightForWidth(width);
    // The slots are filled in turn, so a fifth new width overwrites the oldest entry.
    m_heights[m_nextHeight] = {width, height};
    m_nextHeight = (m_nextHeight + 1) % m_heights.size();
    return height;
}

QSize WrappedLabel::sizeHint() const {
    constexpr int kNominalCharacters = 40;
    return minimumSizeHint() + QSize(fontMetrics().averageCharWidth() * kNominalCharacters, 0);
}

QSize WrappedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

void WrappedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange)
        forgetHeights();
    QLabel::changeEvent(event);
}

// Blank entries have width -1, which matches no real width.
void WrappedLabel::forgetHeights() { m_heights.fill({}); }
