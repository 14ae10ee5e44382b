#include "FullMoon.h"

#include <gtest/gtest.h>

namespace {

QTimeZone zone(const char* id) { return QTimeZone(QByteArray(id)); }

// Each case is a clock reading in a zone; the whole local day answers alike.
TEST(FullMoonTest, KnownFullAndNewMoonsInSeveralZones) {
    const struct {
        QDate day;
        const char* zone;
        bool full;
    } cases[] = {
        // The cycle after the reference new moon: two days qualify, not their neighbours.
        {{2024, 1, 24}, "UTC", false},
        {{2024, 1, 25}, "UTC", true},
        {{2024, 1, 26}, "UTC", true},
        {{2024, 1, 27}, "UTC", false},
        {{2024, 1, 11}, "UTC", false}, // the reference new moon itself
        // Before the reference the count runs backwards.
        {{2023, 12, 27}, "UTC", true},
        {{2023, 12, 28}, "UTC", true},
        {{2023, 8, 31}, "UTC", true},
        {{2020, 10, 31}, "UTC", true},
        {{2000, 1, 21}, "UTC", true},
        {{2017, 8, 21}, "UTC", false}, // total solar eclipse: a new moon
        {{2024, 4, 8}, "UTC", false},  // total solar eclipse: a new moon
        {{2025, 3, 14}, "UTC", true},  // total lunar eclipse
        // Local noon decides, so one calendar day can differ between zones.
        {{2024, 1, 25}, "Asia/Tokyo", false},
        {{2024, 1, 27}, "Asia/Tokyo", true},
        {{2023, 12, 27}, "Asia/Tokyo", true},
        {{2000, 1, 21}, "Asia/Tokyo", true},
        {{2022, 11, 8}, "Asia/Tokyo", false},
        {{2017, 8, 21}, "Asia/Tokyo", false},
        {{2024, 1, 25}, "America/Los_Angeles", true},
        {{2023, 12, 28}, "America/Los_Angeles", false},
        {{2019, 7, 16}, "America/Los_Angeles", true},
        {{2000, 1, 20}, "America/Los_Angeles", true},
        {{2024, 2, 24}, "America/Los_Angeles", true}, // within an hour of the middle of the cycle
        {{2024, 4, 8}, "America/Los_Angeles", false},
        {{2024, 1, 25}, "Pacific/Honolulu", true},    // 10 hours behind UTC
        {{2024, 1, 25}, "Pacific/Tongatapu", false},  // 13 hours ahead
    };
    for (const auto& c : cases) {
        for (const QTime clock : {QTime(0, 5), QTime(12, 0), QTime(23, 55)}) {
            const QDateTime instant(c.day, clock, zone(c.zone));
            EXPECT_EQ(isFullMoon(instant, zone(c.zone)), c.full)
                << c.day.toString(Qt::ISODate).toStdString() << ' ' << clock.toString().toStdString() << ' '
                << c.zone;
        }
    }
}

TEST(FullMoonTest, OneInstantFallsOnTheLocalDayOfEachZone) {
    // 2024-01-25 05:00 UTC: the 25th in UTC (a full-moon day), the 25th in Tokyo (one that
    // falls just outside there) and still the 24th in Los Angeles.
    const QDateTime instant(QDate(2024, 1, 25), QTime(5, 0), QTimeZone::utc());
    EXPECT_TRUE(isFullMoon(instant, zone("UTC")));
    EXPECT_FALSE(isFullMoon(instant, zone("Asia/Tokyo")));
    EXPECT_FALSE(isFullMoon(instant, zone("America/Los_Angeles")));
}

} // namespace
