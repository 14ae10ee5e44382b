#pragma once

#include <QDateTime>
#include <QTimeZone>

// Whether the instant falls on a full-moon day as the clocks of the zone count days: that day's
// local noon lies within one day of the middle of a mean lunar cycle, counted from the new moon of
// 2024-01-11 11:57 UTC in both directions. Usually two consecutive days of each cycle qualify.
bool isFullMoon(const QDateTime& instant, const QTimeZone& zone = QTimeZone::systemTimeZone());
