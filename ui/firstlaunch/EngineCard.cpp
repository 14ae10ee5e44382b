/*
 * Draws a selectable card around three labels and reports clicks and Space through clicked(). The
 * card never selects itself: whoever receives the signal decides, and the new state comes back
 * through showCard, which repaints when it differs. Focus is tracked separately and only adds a
 * dotted ring.
 */
#include "EngineCard.h"

#include "Captions.h"
#include "TextStyles.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kDetailLines = 3;
constexpr qreal kCornerRadius = 8;
constexpr qreal kStrokeWidth = 2;
} // namespace

EngineCard::EngineCard(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_subtitle(new QLabel(this)), m_detail(new QLabel(this)) {
    // Tab reaches the card, but a mouse click doesn't move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    useTextStyle(m_title, TextStyle::Headline);
    for (QLabel* label : {m_title, m_subtitle, m_detail}) {
        // Plain text shows any markup in the strings literally.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    for (QLabel* label : {m_subtitle, m_detail}) {
        useCaptionFont(label, CaptionSize::Caption);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Must follow the caption font set above, as the limit is measured from it: a line spacing of
    // 15 gives 45 pixels, and longer text is cut off there.
    m_detail->setMaximumHeight(m_detail->fontMetrics().lineSpacing() * kDetailLines);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addWidget(m_detail);
    layout->addStretch(1);
}

void EngineCard::showCard(const QString& title, const QString& subtitle, const QString& detail, bool selected) {
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_detail->setText(detail);
    setAccessibleName(title);
    setAccessibleDescription(subtitle + QLatin1Char('\n') + detail);
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

void EngineCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = accent;
    fill.setAlphaF(0.15f);
    if (!m_selected)
        fill = palette().color(QPalette::AlternateBase);
    // A pen is centred on its path, so half its width falls outside. Moving each edge in by 1
    // keeps the 2 pixel outline inside the widget instead of clipped at its border.
    const QRectF card = QRectF(rect()).adjusted(kStrokeWidth / 2, kStrokeWidth / 2, -kStrokeWidth / 2, -kStrokeWidth / 2);
    painter.setBrush(fill);
    painter.setPen(m_selected ? QPen(accent, kStrokeWidth) : QPen(Qt::NoPen));
    painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 1, Qt::DotLine));
        painter.drawRoundedRect(card.adjusted(3, 3, -3, -3), kCornerRadius - 2, kCornerRadius - 2);
    }
}

void EngineCard::mouseReleaseEvent(QMouseEvent* event) {
    // The choice is made on release, so dragging off the card before letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void EngineCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    // Other keys go to the base class, which ignores them so that the parent can handle them.
    QWidget::keyPressEvent(event);
}

void EngineCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The ring is drawn from hasFocus(), so a focus change needs a repaint.
    update();
}

void EngineCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
