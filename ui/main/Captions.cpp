#include "Captions.h"

#include <QLabel>

void useCaptionFont(QWidget* widget, CaptionSize size) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * (size == CaptionSize::Footnote ? 0.9 : 0.85));
    widget->setFont(font);
}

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
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
