/*
 * Checks how glossary terms survive translation: each source found in the text becomes a numbered
 * placeholder, and the placeholders in the result become the targets. The number is the entry's
 * position in the glossary passed in, so protecting and restoring need the same list in the same
 * order. Sorting by longest source comes first, which lets a long term win over a shorter one
 * inside it. Two tables of cases cover each direction, and the last tests join them.
 */
#include "GlossaryProtection.h"

#include <gtest/gtest.h>

namespace {

QStringList sources(const Glossary& glossary) {
    QStringList out;
    for (const GlossaryEntry& entry : glossary)
        out.append(entry.source);
    return out;
}

TEST(GlossarySort, LongestSourceFirstStableInGraphemes) {
    // Lengths in graphemes are 3, 12, 2, 3, 8 and 3. Counted in UTF-16 units the accented pair
    // would be 4 and move ahead of "Ali"; the three sources of length 3 keep their given order.
    const Glossary glossary{
        {"Ali", "1"}, {"Ali Veli Can", "2"}, {"e\u0301e\u0301", "3"}, // two characters in four UTF-16 units
        {"abc", "4"}, {"Ali Veli", "5"},     {"xyz", "6"}};
    EXPECT_EQ(sources(sortGlossaryByLongestSource(glossary)),
              (QStringList{"Ali Veli Can", "Ali Veli", "Ali", "abc", "xyz", "e\u0301e\u0301"}));
}

TEST(GlossaryPlaceholder, Form) {
    EXPECT_EQ(glossaryPlaceholder(0), QString::fromUtf8("⟦G0⟧"));
    EXPECT_EQ(glossaryPlaceholder(12), QString::fromUtf8("⟦G12⟧"));
    // Spelled as bytes, so this check holds whatever encoding the compiler assumes for the
    // brackets in the literals above.
    EXPECT_EQ(glossaryPlaceholder(3).toUtf8(), QByteArray("\xE2\x9F\xA6G3\xE2\x9F\xA7"));
}

struct ProtectCase {
    const char* name;
    QString text;
    // Expected numbers refer to the sorted order: with "Ali" listed before "Ali Veli Can", the
    // longer one still becomes 0 and "Ali" becomes 1.
    Glossary glossary; // in the store's order: sorted by the test
    QString expected;
};

class ProtectTerms : public testing::TestWithParam<ProtectCase> {};

TEST_P(ProtectTerms, ReplacesSourcesByPlaceholders) {
    EXPECT_EQ(protectGlossaryTerms(GetParam().text, sortGlossaryByLongestSource(GetParam().glossary)),
              GetParam().expected);
}

// The closing lambda turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits or underscores. In the last case, replacing term by term would let
// the source "G" hit the placeholder already put in for "Ali"; the expected text rules that out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectTerms,
    testing::Values(
        ProtectCase{"EmptyGlossary", "Ali geldi.", {}, "Ali geldi."},
        ProtectCase{"LongerSourceWins",
                    "Ali Veli Can geldi. Ali gitti.",
                    {{"Ali", "Al"}, {"Ali Veli Can", "AVC"}},
                    "⟦G0⟧ geldi. ⟦G1⟧ gitti."},
        ProtectCase{"EqualLengthsKeepGlossaryOrder", "cat dog", {{"dog", "d"}, {"cat", "c"}}, "⟦G1⟧ ⟦G0⟧"},
        ProtectCase{
            "EveryOccurrenceCaseSensitive", "kedi Kedi kedi kedi", {{"kedi", "cat"}}, "⟦G0⟧ Kedi ⟦G0⟧ ⟦G0⟧"},
        ProtectCase{"InsideALongerWord", "kediler", {{"kedi", "cat"}}, "⟦G0⟧ler"},
        ProtectCase{"NoMatchReturnsTheTextAsGiven", "Zoe\u0308 came", {{"Ann", "A"}}, "Zoe\u0308 came"},
        // Canonically equivalent spellings match: decomposed text, precomposed source and back.
        ProtectCase{"DecomposedTextPrecomposedSource", "Zoe\u0308 came", {{"Zoë", "Z"}}, "⟦G0⟧ came"},
        ProtectCase{"PrecomposedTextDecomposedSource", "Zoë came", {{"Zoe\u0308", "Z"}}, "⟦G0⟧ came"},
        // Normalising only finds the terms: the rest keeps its own characters, which NFC would replace.
        ProtectCase{"TheRestKeepsItsCharacters",
                    "Zoe\u0308 \u212B \u2126 \uF900 e\u0301",
                    {{"Zoë", "Z"}},
                    "⟦G0⟧ \u212B \u2126 \uF900 e\u0301"},
        ProtectCase{"AnEquivalentSourceMatchesTheTextsSpelling", "1 \u212B, 2 \u00C5", {{"\u00C5", "A"}}, "1 ⟦G0⟧, 2 ⟦G0⟧"},
        // U+0331 has no precomposed form with e: the source "e" would split the sequence.
        ProtectCase{"NeverSplitsACombiningSequence", "e\u0331 e", {{"e", "E"}}, "e\u0331 ⟦G0⟧"},
        // Sources that occur inside placeholders must not break the ones already inserted.
        ProtectCase{"SourcesNeverMatchInsidePlaceholders",
                    "Ali G 1 ⟧ 0",
                    {{"Ali", "A"}, {"G", "g"}, {"1", "one"}, {"⟧", "]"}, {"0", "zero"}},
                    "⟦G0⟧ ⟦G1⟧ ⟦G2⟧ ⟦G3⟧ ⟦G4⟧"}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no glossary field because every case is restored with the same eleven entries.
struct RestoreCase {
    const char* name;
    QString text;
    QString expected;
};

class RestoreTerms : public testing::TestWithParam<RestoreCase> {
protected:
    // Eleven is the smallest size with a two-digit index: 10 must not be read as 1 followed by a
    // stray 0, and 11 is the first index out of range.
    static Glossary elevenEntries() {
        Glossary glossary;
        for (int i = 0; i < 11; ++i)
            glossary.append({QStringLiteral("s%1").arg(i), QStringLiteral("t%1").arg(i)});
        return glossary;
    }
};

TEST_P(RestoreTerms, ReplacesWholePlaceholders) {
    // Only an exact placeholder with a known index is replaced. A doubled opening bracket leaves
    // the first one as text and still restores the rest, and an index too big for 32 bits stays as
    // written.
    EXPECT_EQ(restoreGlossaryTerms(GetParam().text, elevenEntries()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTerms,
    testing::Values(RestoreCase{"NoPlaceholders", "plain text", "plain text"},
                    RestoreCase{"OneAndTenAreDistinct", "⟦G1⟧ ⟦G10⟧ ⟦G0⟧", "t1 t10 t0"},
                    RestoreCase{"WrittenTwice", "⟦G2⟧⟦G2⟧.", "t2t2."},
                    RestoreCase{"PartialPlaceholderStaysRaw", "Hello ⟦G1", "Hello ⟦G1"},
                    RestoreCase{"AlteredPlaceholdersStay", "⟦g1⟧ ⟦G 1⟧ [G1] ⟦G01⟧ ⟦G⟧ ⟦⟦G1⟧",
                                "⟦g1⟧ ⟦G 1⟧ [G1] ⟦G01⟧ ⟦G⟧ ⟦t1"},
                    RestoreCase{"UnknownIndexStays", "⟦G11⟧ ⟦G99999999999⟧", "⟦G11⟧ ⟦G99999999999⟧"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlossaryProtection, EmptySourceMatchesNothingButKeepsItsIndex) {
    // Left unsorted on purpose of the index: the empty source holds position 0, so "b" must become
    // 1. Skipping the entry without counting it would shift every later number and restore the
    // wrong targets.
    const Glossary glossary{{"", "x"}, {"b", "y"}};
    EXPECT_EQ(protectGlossaryTerms("abc", glossary), "a⟦G1⟧c");
    EXPECT_EQ(restoreGlossaryTerms("a⟦G1⟧c", glossary), "ayc");
}

TEST(GlossaryProtection, InsertedTargetsAreNeverSearchedAgain) {
    // The first target looks like the second entry's placeholder. Replacing entry by entry would
    // turn it into "B" as well and give "B B"; a single pass over the original text leaves it
    // alone.
    const Glossary glossary{{"a", "⟦G1⟧"}, {"b", "B"}};
    EXPECT_EQ(restoreGlossaryTerms("⟦G0⟧ ⟦G1⟧", glossary), "⟦G1⟧ B");
}

TEST(GlossaryProtection, RoundTripAndStreamedSnapshots) {
    // Both directions share this sorted list, where "Ayşe Hanım" is 0 and "Ayşe" is 1.
    const Glossary sorted = sortGlossaryByLongestSource({{"Ayşe", "Aisha"}, {"Ayşe Hanım", "Lady Aisha"}});
    EXPECT_EQ(protectGlossaryTerms("Ayşe Hanım ve Ayşe", sorted), "⟦G0⟧ ve ⟦G1⟧");
    // A snapshot that has only part of a placeholder shows it raw; the next shows the target.
    EXPECT_EQ(restoreGlossaryTerms("⟦G0⟧ and ⟦G", sorted), "Lady Aisha and ⟦G");
    // Each snapshot is restored from its raw text, not from the previous result, so a placeholder
    // completed later is still recognised.
    EXPECT_EQ(restoreGlossaryTerms("⟦G0⟧ and ⟦G1⟧", sorted), "Lady Aisha and Aisha");
    // A dropped placeholder leaves its term missing.
    EXPECT_EQ(restoreGlossaryTerms("and ⟦G1⟧", sorted), "and Aisha");
}

} // namespace
