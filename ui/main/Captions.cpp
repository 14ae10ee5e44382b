/*
 * Derives the smaller fonts by scaling the given font's point size: 10 points become 9, 8.5 or 8.
 */
#include "Captions.h"

#include <QWidget>

QFont captionFont(QFont font, CaptionSize size) {
    const qreal factor = size == CaptionSize::Footnote ? 0.9 : size == CaptionSize::Caption ? 0.85 : 0.8;
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

void useCaptionFont(QWidget* widget, CaptionSize size) { widget->setFont(captionFont(widget->font(), size)); }
