/*
 * Pins the value types that engine code passes around, plus the grapheme counter. States, errors
 * and requests are built directly and compared by equality or by exact text, so rewording a
 * description fails here. The counter is instead checked against Qt's boundary finder, which
 * serves as the reference.
 */
#include "ChunkRequest.h"
#include "EngineError.h"
#include "EngineState.h"
#include "GraphemeClusters.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {

TEST(EngineState, EqualityComparesCaseAndPayload) {
    // 0.5 and 0.25 are exact in binary, so comparing progress with plain equality is reliable
    // here.
    const auto loadingHalf = EngineState::loading("a", 0.5);
    EXPECT_EQ(loadingHalf, EngineState::loading("a", 0.5));
    EXPECT_NE(loadingHalf, EngineState::loading("a", 0.25));
    EXPECT_NE(loadingHalf, EngineState::ready("a"));
    EXPECT_NE(EngineState::ready("a"), EngineState::translating("a"));
    EXPECT_NE(EngineState::failed("x"), EngineState::failed("y"));
    EXPECT_EQ(EngineState::empty(), EngineState());
}

TEST(EngineState, RendersForLogLines) {
    EXPECT_EQ(EngineState::loading("org/m", 0.5).toString(), "loading(modelName: \"org/m\", progress: 0.5)");
    EXPECT_EQ(EngineState::ready("org/m").toString(), "ready(modelName: \"org/m\")");
    EXPECT_EQ(EngineState().toString(), "empty");
}

TEST(GlossaryEntry, CaseMatters) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_NE((GlossaryEntry{"Ayşe", "Ayse"}), (GlossaryEntry{"ayşe", "Ayse"}));
    EXPECT_EQ(qHash(GlossaryEntry{"a", "b"}), qHash(GlossaryEntry{"a", "b"}));
}

TEST(EngineError, Descriptions) {
    EXPECT_EQ(EngineError::modelNotFound("org/model").description(), "Model not found: org/model");
    EXPECT_EQ(EngineError::notReady().description(), QString::fromUtf8("Engine is not ready — load a model first"));
}

// Text below U+0300 is counted without the boundary finder: the counts must be the finder's.
TEST(GraphemeCount, CountsAsTheBoundaryFinderDoes) {
    // The finder starts at position 0 and returns -1 past the end, so each boundary it reports
    // closes one cluster and empty text gives 0.
    const auto finderCount = [](const QString& text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype count = 0;
        while (finder.toNextBoundary() >= 0)
            ++count;
        return count;
    };
    // With 4095 letters in front, CR sits at index 4095 and LF at 4096: one cluster split by a
    // 4096-unit edge.
    const QString ascii = QString(4095, u'a');
    const QString texts[] = {
        "",
        "Hello\r\nworld\n\r\r\n\r",
        ascii + "\r\n" + ascii,                     // a CR LF across the edge of a block
        QString(4096, u'\r') + "\n",
        "Ay\u015Fe \u00C7ay\u00A0\u00AD\u0001\u007F\u0085 \u01C4 \u02FF",
        ascii + ascii + "e\u0301",                   // a combining accent far into the text
        "\u0300 alone",
        "\U0001F1F9\U0001F1F7 \uAC00\u1100\u1161 \u0915\u094D\u0937",
    };
    for (const QString& text : texts)
        EXPECT_EQ(graphemeCount(text), finderCount(text)) << text.left(40).toStdString();
}

TEST(ChunkRequest, WithoutOverrideUsesTheDefaultTemperature) {
    const ChunkRequest request{"text", "Turkish", "English", {}, std::nullopt};
    // An absent override must stay distinguishable from a temperature of zero, hence the optional.
    EXPECT_FLOAT_EQ(request.temperatureOverride.value_or(kDefaultTemperature), 0.2f);
}

} // namespace
