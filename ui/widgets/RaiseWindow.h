#pragma once

class QWidget;

// Shows the window in front with the keyboard, restored first when it was minimised (a maximised
// window stays maximised).
void raiseWindow(QWidget* window);

// Puts a window not shown yet over the middle of `anchor` (or of the screen, without one), wholly
// on the anchor's screen: left to itself, a window manager may put it partly below the screen's
// edge, beside a large main window.
void placeOver(QWidget* window, const QWidget* anchor);
