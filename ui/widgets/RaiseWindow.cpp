/*
 * Brings a window to the front, and works out where a new one goes: centred on its anchor, then
 * pushed back inside the part of the screen that panels leave free.
 */
#include "RaiseWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Room for the title bar and borders that the window manager adds around the window.
constexpr int kFrameAllowance = 40;

} // namespace

void raiseWindow(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void placeOver(QWidget* window, const QWidget* anchor) {
    const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect placed(QPoint(), window->size() + QSize(0, kFrameAllowance));
    placed.moveCenter(anchor ? anchor->frameGeometry().center() : available.center());
    // The far edge is applied first and the near edge last, so a window larger than the screen
    // still starts at its top left corner.
    placed.moveLeft(std::max(available.left(), std::min(placed.left(), available.right() - placed.width())));
    placed.moveTop(std::max(available.top(), std::min(placed.top(), available.bottom() - placed.height())));
    window->move(placed.topLeft());
}
