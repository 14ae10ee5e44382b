/*
 * Derives each font from the one the widget already has, so the text scales with the user's font.
 * The factors multiply the current size, so a second call on the same widget shrinks it again: as
 * Caption, 10 pt becomes 8.5, then about 7.2.
 */
#include "Captions.h"

#include <QLabel>

QFont captionFont(QFont font, CaptionSize size) {
    const qreal factor = size == CaptionSize::Footnote ? 0.9 : size == CaptionSize::Caption ? 0.85 : 0.8;
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

void useCaptionFont(QWidget* widget, CaptionSize size) { widget->setFont(captionFont(widget->font(), size)); }

void useHeadingFont(QWidget* widget, HeadingStyle style) {
    QFont font = widget->font();
    switch (style) {
    case HeadingStyle::Title3:
        font.setPointSizeF(font.pointSizeF() * 1.25);
        break;
    case HeadingStyle::Headline:
        font.setWeight(QFont::DemiBold);
        break;
    case HeadingStyle::Subheadline:
        font.setPointSizeF(font.pointSizeF() * 0.93);
        break;
    case HeadingStyle::Callout:
        font.setPointSizeF(font.pointSizeF() * 0.95);
        break;
    }
    widget->setFont(font);
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this, QLabel would guess the format and could render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
