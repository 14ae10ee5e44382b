#pragma once

class QWidget;

// The smaller text of counts, notes and status lines under and beside the editors.
enum class CaptionSize { Footnote, Caption };
void useCaptionFont(QWidget* widget, CaptionSize size);
