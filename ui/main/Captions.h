#pragma once

#include <QFont>

class QWidget;

// The smaller text of counts, notes and status lines under and beside the editors.
enum class CaptionSize { Footnote, Caption, Caption2 };
QFont captionFont(QFont font, CaptionSize size);
void useCaptionFont(QWidget* widget, CaptionSize size);
