#include "MoonEasterEgg.h"
#include "PrivacyBadge.h"

#include <QAbstractAnimation>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Noon UTC of a day that is a full-moon day, or a new-moon day, in every time zone.
const QDateTime kFullMoonDay(QDate(2024, 1, 26), QTime(12, 0), QTimeZone::utc());
const QDateTime kNewMoonDay(QDate(2024, 1, 11), QTime(12, 0), QTimeZone::utc());

class MoonTest : public ::testing::Test {
protected:
    MoonTest() {
        window.setCentralWidget(badge);
        window.show();
    }

    MoonEasterEgg* openSheet() const { return window.findChild<MoonEasterEgg*>(); }

    QMainWindow window;
    PrivacyBadge* badge = new PrivacyBadge;
};

TEST_F(MoonTest, AClickOpensTheSheetOnFullMoonDaysOrWithAlt) {
    const struct {
        const char* what;
        QDateTime now;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } cases[] = {
        {"full moon", kFullMoonDay, Qt::NoModifier, true},
        {"ordinary day", kNewMoonDay, Qt::NoModifier, false},
        {"ordinary day, Ctrl", kNewMoonDay, Qt::ControlModifier, false},
        {"ordinary day, Alt", kNewMoonDay, Qt::AltModifier, true},
        // Where the window manager keeps Alt+click for itself.
        {"ordinary day, Ctrl+Alt", kNewMoonDay, Qt::ControlModifier | Qt::AltModifier, true},
    };
    for (const auto& c : cases) {
        badge->setClockForTesting([now = c.now] { return now; });
        EXPECT_EQ(badge->showsMoon(), c.now == kFullMoonDay) << c.what;
        QTest::mouseClick(badge, Qt::LeftButton, c.modifiers);
        QPointer<MoonEasterEgg> sheet = openSheet();
        EXPECT_EQ(sheet != nullptr, c.opens) << c.what;
        if (!sheet)
            continue;
        EXPECT_TRUE(sheet->isVisible()) << c.what;
        EXPECT_EQ(sheet->parentWidget(), &window) << c.what;
        // Return closes it, and a closed sheet is gone: the next opens from the dim state.
        QTest::keyClick(sheet, Qt::Key_Return);
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(sheet.isNull()) << c.what;
    }
}

TEST_F(MoonTest, TheGlowPulsesUnlessMotionIsReduced) {
    MoonEasterEgg steady(true, &window);
    steady.show();
    EXPECT_DOUBLE_EQ(steady.glowAmount(), MoonEasterEgg::kSteadyGlow);
    EXPECT_EQ(steady.glowAnimation(), nullptr);
    steady.close();

    MoonEasterEgg pulsing(false, &window);
    EXPECT_DOUBLE_EQ(pulsing.glowAmount(), MoonEasterEgg::kInitialGlow);
    pulsing.show();
    ASSERT_NE(pulsing.glowAnimation(), nullptr);
    EXPECT_EQ(pulsing.glowAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(pulsing.glowAnimation()->loopCount(), -1);
    EXPECT_EQ(pulsing.glowAnimation()->duration(), 2 * MoonEasterEgg::kGlowPhaseMs);
    // Half-way the glow is at its brightest; at the end of a round it is dim again.
    pulsing.glowAnimation()->pause();
    pulsing.glowAnimation()->setCurrentTime(MoonEasterEgg::kGlowPhaseMs);
    EXPECT_NEAR(pulsing.glowAmount(), MoonEasterEgg::kBrightestGlow, 1e-6);
    pulsing.glowAnimation()->setCurrentTime(2 * MoonEasterEgg::kGlowPhaseMs - 1);
    EXPECT_NEAR(pulsing.glowAmount(), MoonEasterEgg::kInitialGlow, 1e-3);
}

} // namespace
