#pragma once

class QWidget;

// The larger text styles of sheets and pages, sized against the body font in the proportions of
// the desktop's type scale (body 13: title 22, title 2 17, title 3 15, headline 13 semibold,
// callout 12). The smaller styles are in Captions.h.
enum class TextStyle { Title, Title2, Title3, Headline, Body, Callout };
void useTextStyle(QWidget* widget, TextStyle style);
