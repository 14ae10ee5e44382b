/*
 * Caps the offered width before measuring: with a maximum of 300, an offer of 500 returns the
 * height for 300.
 */
#include "WrappingLabel.h"

WrappingLabel::WrappingLabel(const QString& text, int maxWidth, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    if (maxWidth > 0)
        setMaximumWidth(maxWidth);
}

int WrappingLabel::heightForWidth(int width) const { return QLabel::heightForWidth(qMin(width, maximumWidth())); }
