#include "PercentFormat.h"

#include <gtest/gtest.h>

namespace {

// The sign goes where the locale puts it, spaced as it spaces it; the digits are rounded.
TEST(PercentFormat, FollowsTheLocalesPattern) {
    const struct {
        const char* locale;
        double fraction;
        QString expected;
    } cases[] = {
        {"en_US", 0.5, "50%"},
        {"en_US", 0.004, "0%"},
        {"en_US", 1.0, "100%"},
        {"tr_TR", 0.42, "%42"},
        {"de_DE", 0.5, "50\u00A0%"},
        {"fr_FR", 0.5, "50\u00A0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPercent(c.fraction, QLocale(QString::fromLatin1(c.locale))), c.expected)
            << c.locale << " " << c.fraction;
}

} // namespace
