/*
 * Derives a widget's font for a text style from the font it has now, so a second call scales the
 * already scaled size again.
 */
#include "TextStyles.h"

#include <QWidget>

void useTextStyle(QWidget* widget, TextStyle style) {
    QFont font = widget->font();
    // Body counts as 13, so a 10 pt font becomes 10 * 22 / 13, about 16.9 pt, for Title.
    const auto scaled = [&font](double points) { font.setPointSizeF(font.pointSizeF() * points / 13); };
    switch (style) {
    case TextStyle::Title:
        scaled(22);
        break;
    case TextStyle::Title2:
        scaled(17);
        break;
    case TextStyle::Title3:
        scaled(15);
        break;
    case TextStyle::Headline:
        font.setWeight(QFont::DemiBold);
        break;
    case TextStyle::Body:
        break;
    case TextStyle::Callout:
        scaled(12);
        break;
    }
    widget->setFont(font);
}
