#include "TextCounts.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCounts, WordsAndUserPerceivedCharacters) {
    const struct {
        QString text;
        qsizetype words, characters;
    } cases[] = {
        {"", 0, 0},
        {"Hello, world!", 2, 13},
        {"   \n\n  ", 0, 7},
        {"\U0001F1F9\U0001F1F7", 0, 1},                 // a flag is one character
        {"e\u0301te\u0301", 1, 3},                      // combining accents stay with their letter
        {"\u00C7ay\u00A0i\u00E7 \u2014 2024", 3, 13},   // a no-break space separates words; numbers are words
        {"\U0001F469\u200D\U0001F4BB ok", 1, 4},        // a joined emoji sequence is one character
    };
    for (const auto& c : cases) {
        const TextCounts counts = countText(c.text);
        EXPECT_EQ(counts.words, c.words) << c.text.toStdString();
        EXPECT_EQ(counts.characters, c.characters) << c.text.toStdString();
    }
}

TEST(TextCounts, Label) {
    EXPECT_EQ(countsLabel({2, 13}), QStringLiteral("2 words \u00B7 13 characters"));
    EXPECT_EQ(countsLabel({1, 1}), QStringLiteral("1 word \u00B7 1 character"));
    EXPECT_EQ(countsLabel({0, 0}), QStringLiteral("0 words \u00B7 0 characters"));
}

} // namespace
