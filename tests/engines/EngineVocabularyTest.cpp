#include "ChunkRequest.h"
#include "EngineError.h"
#include "EngineState.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineState, EqualityComparesCaseAndPayload) {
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
    EXPECT_NE((GlossaryEntry{"Ayşe", "Ayse"}), (GlossaryEntry{"ayşe", "Ayse"}));
    EXPECT_EQ(qHash(GlossaryEntry{"a", "b"}), qHash(GlossaryEntry{"a", "b"}));
}

TEST(EngineError, Descriptions) {
    EXPECT_EQ(EngineError::modelNotFound("org/model").description(), "Model not found: org/model");
    EXPECT_EQ(EngineError::notReady().description(), QString::fromUtf8("Engine is not ready — load a model first"));
}

TEST(ChunkRequest, WithoutOverrideUsesTheDefaultTemperature) {
    const ChunkRequest request{"text", "Turkish", "English", {}, std::nullopt};
    EXPECT_FLOAT_EQ(request.temperatureOverride.value_or(kDefaultTemperature), 0.2f);
}

} // namespace
