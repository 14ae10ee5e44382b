#include "Captions.h"

#include <QWidget>

void useCaptionFont(QWidget* widget, CaptionSize size) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * (size == CaptionSize::Footnote ? 0.9 : 0.85));
    widget->setFont(font);
}
