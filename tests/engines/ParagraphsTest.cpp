/*
 * Checks how a text is cut into paragraphs and how one paragraph is replaced in place. Splitting
 * goes by blank lines, trims each paragraph and keeps the single line breaks inside it. Replacing
 * must leave the characters around the paragraph untouched and report where the new one now
 * stands.
 */
#include "Paragraphs.h"

#include <gtest/gtest.h>

namespace {

TEST(ParagraphsTest, BlankLinesSeparateLineFeedsBreakLines) {
    const struct {
        const char* text;
        QStringList paragraphs;
    } cases[] = {
        {"A\n\n\n  B  \n   \nC", {"A", "B", "C"}},
        {"one line\n  another line", {"one line\n  another line"}},
        {"verse one\nverse two\n\nnext stanza", {"verse one\nverse two", "next stanza"}},
        {"\r\n Windows \r\nlines\r\n\r\nnext\r\n", {"Windows \r\nlines", "next"}},
        {"\t\u00A0indented\u2029", {"indented"}},
        {"", {}},
        {" \n\n \t\n", {}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Paragraphs::split(text), c.paragraphs) << c.text;
        // The ranges must never cover white space alone, even for texts that begin or end with
        // blank lines.
        for (const Paragraphs::Range& range : Paragraphs::ranges(text))
            EXPECT_FALSE(text.mid(range.start, range.length).trimmed().isEmpty());
    }
}

TEST(ParagraphsTest, ReplacingOneParagraphKeepsEveryOtherCharacter) {
    const struct {
        const char* what;
        QString text;
        // Counts from 0 and may lie past the last paragraph: "X" with index 2 lacks paragraphs 1
        // and 2, so two "\n\n" go in before the new text.
        qsizetype index;
        QString paragraph;
        QString expected;
    } cases[] = {
        {"verse keeps its line breaks", "line one\nline two\n\nline three", 0, "LINE ONE\nline two",
         "LINE ONE\nline two\n\nline three"},
        {"blank-line runs and indentation stay", "A\n\n\n\n   B  \n\nC", 1, "b", "A\n\n\n\n   b  \n\nC"},
        {"a space typed at the end stays", "A\n\nB", 1, "B ", "A\n\nB "},
        {"past the last: one blank line more for each missing", "X", 2, "new", "X\n\n\n\nnew"},
        {"right after the last", "X\n", 1, "new", "X\n\n\nnew"},
        {"into an empty text", "", 0, "new", "new"},
        {"an empty text padded", "", 2, "new", "\n\n\n\nnew"},
        {"a paragraph emptied leaves its neighbours", "A\n\nB\n\nC", 1, "", "A\n\n\n\nC"},
    };
    for (const auto& c : cases) {
        const auto replaced = Paragraphs::replace(c.text, c.index, c.paragraph);
        ASSERT_TRUE(replaced) << c.what;
        EXPECT_EQ(replaced->text, c.expected) << c.what;
        // The range is in the new text and covers the paragraph exactly as given, so "B " keeps
        // its space although splitting would trim it.
        EXPECT_EQ(replaced->text.mid(replaced->range.start, replaced->range.length), c.paragraph) << c.what;
    }
}

TEST(ParagraphsTest, NothingToReplaceChangesNothing) {
    EXPECT_FALSE(Paragraphs::replace("A", -1, "x"));
    // Past the end, an empty paragraph is not padded for; the result is empty.
    EXPECT_FALSE(Paragraphs::replace("A", 3, ""));
}

} // namespace
