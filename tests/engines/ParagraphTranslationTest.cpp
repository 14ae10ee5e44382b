/*
 * Runs paragraphTranslation against a scripted engine and checks both the snapshots it streams and
 * the texts it asks the engine for. The whole chunk is asked for first. When the answer has fewer
 * paragraphs than the source, each source paragraph is asked for by itself and the answers are put
 * together in order. An empty answer to one paragraph falls back to the first answer, and an
 * exception from the engine reaches whoever collects the stream.
 */
#include "ParagraphTranslation.h"

#include "AwaitTask.h"
#include "DescribedError.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// An engine whose answer to a text is given by `answer`, streamed in two snapshots: the first
// half, then the whole.
struct ScriptedEngine {
    explicit ScriptedEngine(std::function<QString(const QString&)> answer) : answer(std::move(answer)) {}

    std::function<QString(const QString&)> answer;
    QStringList asked;

    static TranslationStream stream(QString whole) {
        // An empty answer streams no snapshot at all, not one empty snapshot.
        if (whole.isEmpty())
            co_return;
        if (whole == u"FAIL")
            throw DescribedError(QStringLiteral("The engine broke."));
        // "AB\n\nCD" has 6 characters, so the first snapshot is its first 3, "AB\n".
        co_yield whole.left(whole.size() / 2);
        co_yield QString(whole);
    }
    // The opener keeps a pointer to this engine, so the engine must outlive the stream.
    StreamOpener opener() {
        return [this](ChunkRequest request) {
            asked.append(request.text);
            return stream(answer(request.text));
        };
    }
};

QStringList translated(ScriptedEngine& engine, const QString& text) {
    return awaitTask(
        collectStream(paragraphTranslation({text, "English", "Turkish", {}, 0.5f}, engine.opener())));
}

TEST(ParagraphTranslation, AnAnswerWithTheChunksParagraphsStandsAsItCame) {
    ScriptedEngine engine{[](const QString& text) { return text.toUpper(); }};
    EXPECT_EQ(translated(engine, "ab\n\ncd"), (QStringList{"AB\n", "AB\n\nCD"}));
    EXPECT_EQ(engine.asked, QStringList{"ab\n\ncd"});
}

TEST(ParagraphTranslation, MergedParagraphsAreAskedForOneByOne) {
    ScriptedEngine engine{[](const QString& text) { return text.toUpper().replace("\n\n", " "); }};
    const QStringList snapshots = translated(engine, "one\n\ntwo\nlines\n\nthree");
    EXPECT_EQ(engine.asked, (QStringList{"one\n\ntwo\nlines\n\nthree", "one", "two\nlines", "three"}));
    // The merged answer, then each paragraph's answer after those before it.
    EXPECT_EQ(snapshots.back(), "ONE\n\nTWO\nLINES\n\nTHREE");
    // "TWO\nLINES" has 9 characters and its half is "TWO\n", shown here behind the finished
    // "ONE\n\n".
    EXPECT_TRUE(snapshots.contains("ONE\n\nTWO\n"));
}

TEST(ParagraphTranslation, BlankLinesAddedInsideAParagraphBecomeLineBreaks) {
    // Once in the whole chunk's answer of one paragraph, once in a paragraph asked for again.
    ScriptedEngine single{[](const QString& text) { return text.toUpper().replace(" ", "\n\n"); }};
    EXPECT_EQ(translated(single, "a b").back(), "A\nB");
    EXPECT_EQ(single.asked.size(), 1);

    // The answer to the whole text holds no blank line, which forces the second round; there "a b"
    // comes back as "A\n\nB".
    ScriptedEngine merging{[](const QString& text) {
        return text.contains("\n\n") ? QStringLiteral("ALL IN ONE") : text.toUpper().replace(" ", "\n\n");
    }};
    EXPECT_EQ(translated(merging, "a b\n\nc").back(), "A\nB\n\nC");
}

TEST(ParagraphTranslation, AParagraphAnsweredWithNothingLeavesTheFirstAnswer) {
    ScriptedEngine engine{[](const QString& text) {
        return text.contains("\n\n") ? QStringLiteral("MERGED") : text == u"two" ? QString() : text.toUpper();
    }};
    EXPECT_EQ(translated(engine, "one\n\ntwo\n\nthree").back(), "MERGED");
    EXPECT_EQ(engine.asked.size(), 3); // the third paragraph is not asked for
}

TEST(ParagraphTranslation, AFailureOfAnyAnswerIsTheStreamsFailure) {
    // "X" for two paragraphs forces the second round, where "one" succeeds and "two" throws.
    ScriptedEngine engine{
        [](const QString& text) { return text == u"two" ? QStringLiteral("FAIL") : QStringLiteral("X"); }};
    EXPECT_THROW(translated(engine, "one\n\ntwo"), DescribedError);
}

} // namespace
