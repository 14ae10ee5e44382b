#pragma once

#include <QLocale>
#include <QString>

// A fraction (0.5) as the locale writes a percentage: "50%" in English, "50 %" in French and
// German, "%50" in Turkish. QLocale has the sign but not where it goes; ICU has the pattern.
QString formatPercent(double fraction, const QLocale& locale = QLocale());
