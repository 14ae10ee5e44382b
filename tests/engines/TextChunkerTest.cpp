/*
 * Checks how a source text is cut into chunks for an engine and how the translated chunks are
 * joined again. chunkText packs whole paragraphs up to a limit and hands a paragraph that is too
 * long to splitLongParagraph, which looks for a line feed, then a sentence end, then a space, and
 * cuts hard when it finds none. Each chunk carries the separator that stood before it, and
 * translationPrefix uses that separator and the target language to decide what goes between two
 * translations.
 */
#include "TextChunker.h"

#include "Paragraphs.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

QString repeated(const char* piece, int times) {
    return QString::fromUtf8(piece).repeated(times);
}

// One row for either suite. The name becomes part of the test's name, so it may hold only letters
// and digits and must be unique within its suite.
struct ChunkCase {
    const char* name;
    QString text;
    // Counted in user-perceived characters, not in the UTF-16 units that QString::size gives.
    int maxChars;
    QStringList expected;
};

QStringList texts(const QList<TextChunk>& chunks) {
    QStringList texts;
    for (const TextChunk& chunk : chunks)
        texts.append(chunk.text);
    return texts;
}

QStringList separators(const QList<TextChunk>& chunks) {
    QStringList separators;
    for (const TextChunk& chunk : chunks)
        separators.append(chunk.separator);
    return separators;
}

// Each chunk's translation after the translation before it, as every run joins them.
QString joined(const QList<TextChunk>& chunks, const QString& targetLanguage,
               const std::function<QString(const QString&)>& translate) {
    // Grows from left to right: the prefix is worked out from all that has been translated so far,
    // so white space at the end of one answer can still be replaced when the next chunk is added.
    QString translated;
    for (const TextChunk& chunk : chunks)
        translated = translationPrefix(translated, chunk, targetLanguage) + translate(chunk.text);
    return translated;
}

class ChunkText : public testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkText, CutsAsExpected) {
    EXPECT_EQ(texts(chunkText(GetParam().text, GetParam().maxChars)), GetParam().expected);
}

// The blank line between packed paragraphs counts towards the limit: 499 + 2 + 499 is exactly 1000
// and fits, while 500 + 2 + 500 is 1002 and does not. In SplitPiecesStandAlone the last five
// letters with "\n\nd" would be 8 of 10 characters, yet they stay apart. The five decomposed
// letters count 5, so with "\n\nx" they just reach the limit of 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkText,
    testing::Values(
        ChunkCase{"Empty", "", 1000, {}}, ChunkCase{"OnlyLineFeeds", "\n\n\n", 1000, {}},
        ChunkCase{"OnlySpaces", "   ", 1000, {}},
        ChunkCase{"TwoParagraphsPack", "alpha\n\nbeta", 1000, {"alpha\n\nbeta"}},
        ChunkCase{
            "BlankRunsCollapseAndParagraphsAreTrimmed", "alpha\n\n\n\n  beta \t", 1000, {"alpha\n\nbeta"}},
        ChunkCase{"SingleLineFeedStaysInside", "line one\nline two", 1000, {"line one\nline two"}},
        ChunkCase{"ALineOfWhiteSpaceIsBlank", "alpha\n \t\nbeta", 1000, {"alpha\n\nbeta"}},
        ChunkCase{"CrLfBlankLineSeparates", "alpha\r\n\r\nbeta", 1000, {"alpha\n\nbeta"}},
        ChunkCase{"TwoOf499FillOneChunk",
                  repeated("a", 499) + "\n\n" + repeated("b", 499),
                  1000,
                  {repeated("a", 499) + "\n\n" + repeated("b", 499)}},
        ChunkCase{"TwoOf500DoNot",
                  repeated("a", 500) + "\n\n" + repeated("b", 500),
                  1000,
                  {repeated("a", 500), repeated("b", 500)}},
        ChunkCase{"ExactLimitStandsAlone",
                  "x\n\n" + repeated("a", 1000) + "\n\ny",
                  1000,
                  {"x", repeated("a", 1000), "y"}},
        ChunkCase{"OneOverTheLimitIsSplit", repeated("a", 1001), 1000, {repeated("a", 1000), "a"}},
        ChunkCase{"NoSpacesCutHard",
                  repeated("a", 2500),
                  1000,
                  {repeated("a", 1000), repeated("a", 1000), repeated("a", 500)}},
        // The short last piece of a split paragraph is not packed with what follows.
        ChunkCase{"SplitPiecesStandAlone",
                  "ab\n\n" + repeated("c", 15) + "\n\nd",
                  10,
                  {"ab", repeated("c", 10), repeated("c", 5), "d"}},
        // Lengths are user-perceived characters: a combining sequence, an emoji ZWJ sequence and
        // CR LF each count once.
        ChunkCase{"DecomposedLettersCountOnce",
                  repeated("e\u0301", 5) + "\n\nx",
                  8,
                  {repeated("e\u0301", 5) + "\n\nx"}},
        ChunkCase{"EmojiSequenceCountsOnce",
                  repeated("\U0001F469\u200D\U0001F467", 6),
                  4,
                  {repeated("\U0001F469\u200D\U0001F467", 4), repeated("\U0001F469\u200D\U0001F467", 2)}},
        ChunkCase{"CrLfCountsOnce", "ab\r\ncd", 5, {"ab\r\ncd"}}),
    [](const auto& info) { return std::string(info.param.name); });

class SplitLongParagraph : public testing::TestWithParam<ChunkCase> {};

TEST_P(SplitLongParagraph, CutsAsExpected) {
    EXPECT_EQ(splitLongParagraph(GetParam().text, GetParam().maxChars), GetParam().expected);
}

// In "Ab. cdefgh? ijkl..." the 20-character window holds two sentence ends, and the later one
// gives the longer piece. In "abcd. efgh" the window is "abcd." without its space, so the cut is a
// hard one and the rest, which fits, keeps its leading space. For the CR LF case the window of 6
// is "aaa", the line break and "bb"; the rest "bbb ccc" has 7 characters and is cut again at its
// space.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLongParagraph,
    testing::Values(
        ChunkCase{"FitsWhole", "short one", 1000, {"short one"}},
        ChunkCase{"LatestSentenceSeparatorWins",
                  "Ab. cdefgh? ijklmnopqrstuvwxyz",
                  20,
                  {"Ab. cdefgh?", "ijklmnopqrstuvwxyz"}},
        ChunkCase{"EverySeparatorCounts", "Ab! cd; ef", 5, {"Ab!", "cd;", "ef"}},
        ChunkCase{"PiecesAreTrimmedAfterASentenceCut", "Ab.   \tCdefgh", 6, {"Ab.", "Cdefgh"}},
        ChunkCase{"TheRestIsTrimmedAtItsEndToo", "Ab. cdefg \t ", 5, {"Ab.", "cdefg"}},
        ChunkCase{"NothingLeftAfterTheCut", "Ab.       ", 4, {"Ab."}},
        // The full stop is the window's last character and its space lies outside.
        ChunkCase{"SeparatorMustLieInsideTheWindow", "abcd. efgh", 5, {"abcd.", " efgh"}},
        ChunkCase{"LastSpaceWithoutSentenceMarks", "aaa bbb ccc ddd", 10, {"aaa bbb", "ccc ddd"}},
        ChunkCase{"IdeographicSentenceEndsAreCutPoints",
                  "日本語。日本語！日本語",
                  9,
                  {"日本語。日本語！", "日本語"}},
        ChunkCase{"ALaterSpacedSentenceEndWins", "日本語。Ab. cd", 9, {"日本語。Ab.", "cd"}},
        ChunkCase{"TabNoBreakSpaceEllipsisAreNoCutPoints",
                  "a.\tb\u2026c.\u00A0defghij",
                  8,
                  {"a.\tb\u2026c.\u00A0", "defghij"}},
        // Before a later sentence end; the white space around the line feed is trimmed.
        ChunkCase{"ALineFeedIsTheFirstChoice", "Aa. bb  \n  cc. dd ee", 14, {"Aa. bb", "cc. dd ee"}},
        ChunkCase{"ACrLfIsALineFeed", "aaa\r\nbbb ccc", 6, {"aaa", "bbb", "ccc"}},
        ChunkCase{"FullStopBeforeQuoteCutsAtTheSpace", "\"Go.\" Now run", 8, {"\"Go.\"", "Now run"}},
        // A space carrying a combining mark is one character, not a plain space.
        ChunkCase{"NeverCutsACombiningSequence", "ab \u0301cdef", 4, {"ab \u0301c", "def"}},
        // After a hard cut the rest starts with spaces: the space fallback would give an empty
        // piece and a piece of one space; neither is a chunk.
        ChunkCase{"NoEmptyPieceAfterAHardCut", "abcde fghijk", 5, {"abcde", "fghij", "k"}},
        ChunkCase{"NoBlankPieceAfterAHardCut", "abcde  fghijk", 5, {"abcde", "fghij", "k"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextChunker, RefusesALimitBelowOne) {
    // Zero and a negative limit are refused by both functions, since no piece could hold a
    // character and the cutting could not move forward.
    for (const int limit : {0, -1}) {
        EXPECT_THROW(chunkText("some text", limit), std::invalid_argument);
        EXPECT_THROW(splitLongParagraph("some text", limit), std::invalid_argument);
    }
}

TEST(TextChunker, WordsAreCutAtTheLastSpaceOfEachWindow) {
    QStringList words;
    // The words are two or three characters long and make 2329 characters with their spaces,
    // enough to need several windows of 1000.
    for (int i = 0; i < 600; ++i)
        words.append(QStringLiteral("w%1").arg(i % 97));
    const QString paragraph = words.join(u' ');
    const QStringList pieces = texts(chunkText(paragraph, 1000));
    ASSERT_GT(pieces.size(), 1);
    for (const QString& piece : pieces) {
        // The space that is cut at lies inside the window of 1000 and is dropped, so at most 999
        // characters stand before it.
        EXPECT_LE(piece.size(), 999);
        EXPECT_FALSE(piece.startsWith(u' ') || piece.endsWith(u' '));
    }
    EXPECT_EQ(pieces.join(u' '), paragraph); // only the cut spaces are gone
}

TEST(TextChunker, EachChunkCarriesWhatStoodBeforeIt) {
    const struct {
        const char* name;
        QString text;
        int maxChars;
        // One for each chunk, the first one empty. The blank lines between paragraphs always come
        // out as "\n\n", even where the source has four line feeds, whereas white space at a cut
        // inside a paragraph is kept as it stood: "Ab.  Cdefgh" gives two spaces. For "abcde
        // fghijk" the two spaces left after the hard cut become the separator of "fghij" instead
        // of a chunk.
        QStringList separators;
    } cases[] = {
        {"packed paragraphs", "alpha\n\nbeta", 1000, {""}},
        {"a paragraph a chunk", "alpha\n\n\n\nbeta", 7, {"", "\n\n"}},
        {"a sentence end", "Ab.  Cdefgh", 6, {"", "  "}},
        {"a line feed and the indent after it", "aaaa  \n  bbbb", 8, {"", "  \n  "}},
        {"a space", "aaa bbb ccc ddd", 10, {"", " "}},
        {"a hard cut", "aaaaaaaaaaaa", 5, {"", "", ""}},
        {"the blank piece after a hard cut", "abcde  fghijk", 5, {"", "  ", ""}},
        {"a long paragraph after a short one", "x\n\naaaaaa", 5, {"", "\n\n", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(separators(chunkText(c.text, c.maxChars)), c.separators) << c.name;
}

// An engine that gives back each line as it is keeps every paragraph of the source whole, however
// its paragraphs are cut: a paragraph break where the source has one, and nowhere else.
TEST(TextChunker, TranslationsJoinIntoTheSourcesParagraphs) {
    const QString sentence = QStringLiteral("The sea was calm, and the boat went on slowly. ");
    QStringList verse;
    // Every line starts with two spaces, so a cut at a line feed has to give back the indent as
    // well for the joined text to match.
    for (int line = 0; line < 40; ++line)
        verse.append(QStringLiteral("  verse line %1 of the long poem").arg(line));
    const struct {
        const char* language;
        QStringList paragraphs;
    } cases[] = {
        {"en",
         {QStringLiteral("Chapter One"), sentence.repeated(40).trimmed(), verse.join(u'\n').trimmed(),
          QStringLiteral("word ").repeated(300).trimmed(), QStringLiteral("The end.")}},
        {"ja",
         {QStringLiteral("夕暮れの涼しさの中で私たちは海を眺めていた").repeated(125),
          QStringLiteral("波の音が聞こえた。").repeated(200)}},
    };
    for (const auto& c : cases) {
        // The source parts its paragraphs with three line feeds, but the joined result is expected
        // with two, because the separator between paragraphs is normalised.
        const QString source = c.paragraphs.join(QStringLiteral("\n\n\n"));
        const QList<TextChunk> chunks = chunkText(source, 1000);
        // More chunks than paragraphs means that at least one paragraph was cut inside, without
        // which the comparison below would prove little.
        ASSERT_GT(chunks.size(), c.paragraphs.size());
        EXPECT_EQ(joined(chunks, c.language, [](const QString& text) { return text; }),
                  c.paragraphs.join(QStringLiteral("\n\n")))
            << c.language;
        // An engine that ends its answers with a line feed adds no paragraph.
        EXPECT_EQ(Paragraphs::split(
                      joined(chunks, c.language, [](const QString& text) { return text.toUpper() + u'\n'; }))
                      .size(),
                  c.paragraphs.size())
            << c.language;
    }
}

// Japanese cut in the middle of a line and put into English reads as words apart; the other way
// round no space comes in.
TEST(TextChunker, ACutInsideALineJoinsAsTheTargetLanguageWritesWords) {
    // The first sentence has 8 characters and the second 10, so a limit of 10 cuts after the first
    // full stop. No white space stands there in the source, yet the English result needs a space.
    const QList<TextChunk> japanese = chunkText(QStringLiteral("海は静かだった。船はゆっくり進んだ。"), 10);
    ASSERT_EQ(japanese.size(), 2);
    EXPECT_EQ(joined(japanese, "en",
                     [](const QString& text) {
                         return text.startsWith(u'海') ? "The sea was calm." : "The boat went on.";
                     }),
              "The sea was calm. The boat went on.");
    // The sentences have 17 characters each with a space between them. The limit of 20 cuts at
    // that space, which must not turn up in the Chinese result.
    const QList<TextChunk> english = chunkText(QStringLiteral("The sea was calm. The boat went on."), 20);
    ASSERT_EQ(english.size(), 2);
    EXPECT_EQ(
        joined(english, "zh",
               [](const QString& text) { return text.contains(u"sea") ? "海很平静。" : "船继续前行。"; }),
        "海很平静。船继续前行。");
}

TEST(TextChunker, ASeparatorTakesThePlaceOfTheWhiteSpaceATranslationEndsWith) {
    const struct {
        QString translated;
        // Replaces trailing white space and does not add to it: "A\n\n" before "\n\n" stays at two
        // line feeds, and "A\n" before a space becomes "A ". A separator with a line feed is kept
        // for every language, but one of spaces alone is dropped for Japanese.
        QString separator;
        // May carry a region: "en-GB" keeps the two spaces as an English target.
        QString language;
        // Empty as long as nothing but white space has been translated, so that a result never
        // begins with a separator.
        QString prefix;
    } cases[] = {
        {"", "\n\n", "en", ""},           {"A", "\n\n", "en", "A\n\n"}, {"A\n", " ", "en", "A "},
        {"A\n\n", "\n\n", "en", "A\n\n"}, {"A ", "", "en", "A "},       {" \n", " ", "en", ""},
        {"A", "  ", "en-GB", "A  "},      {"A", " ", "ja", "A"},        {"A\n", "", "zh", "A"},
        {"A", "\n  ", "ja", "A\n  "},     {"A", "\n\n", "zh", "A\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translationPrefix(c.translated, {"next", c.separator}, c.language), c.prefix)
            << c.translated.toStdString() << " " << c.language.toStdString();
}

} // namespace
