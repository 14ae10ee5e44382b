/*
 * Judges a moment by the lunar phase at noon of its local day, so the hour normally makes no
 * difference.
 */
#include "FullMoon.h"

#include <cmath>

namespace {
constexpr double kSynodicMonthDays = 29.53058770576;
constexpr double kSecondsPerDay = 86400;
} // namespace

bool isFullMoon(const QDateTime& instant, const QTimeZone& zone) {
    static const QDateTime referenceNewMoon(QDate(2024, 1, 11), QTime(11, 57), QTimeZone::utc());
    QDateTime noon(instant.toTimeZone(zone).date(), QTime(12, 0), zone);
    if (!noon.isValid())
        noon = instant;
    const double days = double(referenceNewMoon.msecsTo(noon)) / 1000 / kSecondsPerDay;
    double phase = std::fmod(days, kSynodicMonthDays);
    // fmod keeps the sign: a noon one day before the reference gives -1, which becomes about
    // 28.53.
    if (phase < 0)
        phase += kSynodicMonthDays;
    return std::abs(phase - kSynodicMonthDays / 2) <= 1.0;
}
