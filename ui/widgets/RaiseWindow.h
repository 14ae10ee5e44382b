#pragma once

class QWidget;

// Shows the window in front with the keyboard, restored first when it was minimised (a maximised
// window stays maximised).
void raiseWindow(QWidget* window);
