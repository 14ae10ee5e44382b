/*
 * Draws a small capsule with an icon and a caption, and opens the moon sheet on a suitable click.
 * Painting and clicking both ask showsMoon(), which judges the clock's current time, and no answer
 * is stored between them. sizeHint() and paintEvent() compute their layout from the same
 * constants, so a change to one must be matched in the other.
 */
#include "PrivacyBadge.h"

#include "Captions.h"
#include "FullMoon.h"
#include "MoonEasterEgg.h"
#include "ReduceMotion.h"
#include "Symbols.h"
#include "SystemColors.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kIconSize = 11;
constexpr int kSpacing = 3;
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 3;
} // namespace

PrivacyBadge::PrivacyBadge(QWidget* parent) : QWidget(parent), m_text(tr("Private \u00B7 On-device")) {
    useCaptionFont(this, CaptionSize::Caption);
    setToolTip(tr("All translations run locally on this computer. Your text never leaves your device."));
    // The caption is painted by hand, so a screen reader learns it from here.
    setAccessibleName(m_text);
    setAccessibleDescription(toolTip());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool PrivacyBadge::showsMoon() const { return isFullMoon(m_now()); }

QSize PrivacyBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    // The fixed parts take 8 + 11 + 3 + 8 = 30 pixels beside the text. A font 15 high gives a
    // height of 21; one 9 high gives 17, since the icon is then taller.
    return {kPaddingX * 2 + kIconSize + kSpacing + metrics.horizontalAdvance(m_text),
            kPaddingY * 2 + std::max(kIconSize, metrics.height())};
}

void PrivacyBadge::paintEvent(QPaintEvent*) {
    const bool moon = showsMoon();
    const QColor color = moon ? SystemColors::yellow() : palette().color(QPalette::PlaceholderText);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor capsule = color;
    // The fade applies to a copy, so icon and text keep the full colour.
    capsule.setAlphaF(0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(capsule);
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);

    const QIcon icon = moon ? Symbols::moon(color) : Symbols::lock(color);
    const int iconTop = (height() - kIconSize) / 2;
    icon.paint(&painter, QRect(kPaddingX, iconTop, kIconSize, kIconSize));
    painter.setPen(color);
    // The text starts at 8 + 11 + 3 = 22 and leaves 8 free on the right, which at the hinted width
    // is exactly the text's advance.
    const QRect textRect(kPaddingX + kIconSize + kSpacing, 0, width() - kPaddingX * 2 - kIconSize - kSpacing, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

void PrivacyBadge::mouseReleaseEvent(QMouseEvent* event) {
    // The release is delivered here even when the pointer has left the badge, so dragging off
    // before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        moonEggTapped(event->modifiers());
    QWidget::mouseReleaseEvent(event);
}

void PrivacyBadge::moonEggTapped(Qt::KeyboardModifiers modifiers) {
    // testFlag() ignores other keys held, which lets Ctrl+Alt+click through.
    if (!showsMoon() && !modifiers.testFlag(Qt::AltModifier))
        return;
    auto* sheet = new MoonEasterEgg(ReduceMotion::isOn(), window());
    sheet->open();
}
