#include "RaiseWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// However large the window beside it and wherever it stands, a new window lies wholly on the screen,
// over the middle of its anchor where there is room.
TEST(PlaceOver, ANewWindowLiesOnTheScreenOverItsAnchor) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget anchor;
    const struct {
        const char* where;
        QRect anchorGeometry;
    } cases[] = {
        {"in the middle", QRect(screen.center() - QPoint(200, 150), QSize(400, 300))},
        {"at the bottom right", QRect(screen.bottomRight() - QPoint(100, 50), QSize(400, 300))},
        {"at the top left, larger than the screen", QRect(screen.topLeft(), screen.size() * 2)},
    };
    for (const auto& c : cases) {
        anchor.setGeometry(c.anchorGeometry);
        QWidget window;
        window.resize(300, 200);
        placeOver(&window, &anchor);
        EXPECT_TRUE(screen.contains(QRect(window.pos(), window.size()))) << c.where;
        if (screen.contains(c.anchorGeometry)) {
            EXPECT_LE((QRect(window.pos(), window.size()).center() - anchor.frameGeometry().center())
                          .manhattanLength(),
                      40)
                << c.where;
        }
    }
    QWidget alone;
    alone.resize(300, 200);
    placeOver(&alone, nullptr);
    EXPECT_TRUE(screen.contains(QRect(alone.pos(), alone.size())));
}

} // namespace
