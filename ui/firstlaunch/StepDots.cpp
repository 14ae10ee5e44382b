/*
 * Paints a fixed-size row of progress dots and repaints when the current index changes.
 */
#include "StepDots.h"

#include <QPainter>

namespace {
constexpr int kDot = 7;
constexpr int kGap = 6;
} // namespace

StepDots::StepDots(int count, QWidget* parent) : QWidget(parent), m_count(count) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StepDots::setCurrent(int index) {
    if (index == m_current)
        return;
    m_current = index;
    update();
}

// There is one gap fewer than dots: five dots take 5 * 7 + 4 * 6 = 59 pixels in width and 7 in
// height.
QSize StepDots::sizeHint() const { return {m_count * kDot + (m_count - 1) * kGap, kDot}; }

void StepDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor later = palette().color(QPalette::PlaceholderText);
    later.setAlphaF(0.3f);
    for (int index = 0; index < m_count; ++index) {
        // The comparison includes the current dot, so index 2 fills three dots.
        painter.setBrush(index <= m_current ? palette().color(QPalette::Highlight) : later);
        painter.drawEllipse(QRectF(index * (kDot + kGap), 0, kDot, kDot));
    }
}
