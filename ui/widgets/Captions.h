#pragma once

#include <QFont>

class QLabel;
class QString;
class QWidget;

// The smaller text of counts, notes and status lines under and beside the editors.
enum class CaptionSize { Footnote, Caption, Caption2 };
QFont captionFont(QFont font, CaptionSize size);
void useCaptionFont(QWidget* widget, CaptionSize size);

// The text of titles, headings and prompts beside the body text.
enum class HeadingStyle { Title3, Headline, Subheadline, Callout };
void useHeadingFont(QWidget* widget, HeadingStyle style);

// Plain text in the secondary colour of notes and subtitles.
QLabel* secondaryLabel(const QString& text, QWidget* parent);
