// The engine on the real runtime, with tiny models of random weights from the fixture writer.
#include "model/ModelEngine.h"

#include "AwaitTask.h"
#include "DescribedError.h"
#include "EngineError.h"
#include "model/FixtureModels.h"
#include "model/LlmModelRuntime.h"
#include "model/ModelEngineTestSupport.h"
#include "model/ModelsFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

namespace {

const QString kModel = QStringLiteral("tiny/llama");
const QString kBrokenModel = QStringLiteral("tiny/broken");
const QString kDeepTemplateModel = QStringLiteral("tiny/deep-template");
// The fixture's prompt takes some 180 tokens: a context of 200 ends every generation within
// about 20 tokens, where random weights would otherwise run to the token limit.
constexpr int kContextLength = 200;

// The real runtime, with the load progress it reports written down.
class ProgressRecordingRuntime : public ModelRuntime {
public:
    std::shared_ptr<const LoadedModel> load(const QString& folder, const Progress& progress,
                                            std::stop_token stop) override {
        const auto record = [this, &progress](double fraction) {
            {
                std::lock_guard lock(m_mutex);
                m_fractions.push_back(fraction);
            }
            progress(fraction);
        };
        return m_runtime.load(folder, record, std::move(stop));
    }
    std::vector<double> fractions() const {
        std::lock_guard lock(m_mutex);
        return m_fractions;
    }

private:
    LlmModelRuntime m_runtime;
    mutable std::mutex m_mutex;
    std::vector<double> m_fractions;
};

class ModelEngineRuntimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installFixtureModel(QStringLiteral("llama-q4g64"), kModel, kContextLength);
        // A weight file cut short, as an interrupted download leaves it.
        const QString broken = installFixtureModel(QStringLiteral("llama-q4g64"), kBrokenModel);
        QFile weights(broken + "/model.safetensors");
        ASSERT_TRUE(weights.resize(weights.size() / 2));
        // A chat template nested 10,000 deep, which overflowed the parser's stack.
        QFile deepTemplate(installFixtureModel(QStringLiteral("llama-q4g64"), kDeepTemplateModel) + "/chat_template.jinja");
        ASSERT_TRUE(deepTemplate.open(QIODevice::WriteOnly));
        deepTemplate.write("{{ " + QByteArray(10'000, '[') + QByteArray(10'000, ']') + " }}");
    }

    std::shared_ptr<ProgressRecordingRuntime> m_runtime = std::make_shared<ProgressRecordingRuntime>();
    ModelEngine m_engine{m_runtime};
};

TEST_F(ModelEngineRuntimeTest, LoadsWithProgressThenIsReady) {
    awaitTask(m_engine.load(kModel));
    EXPECT_EQ(m_engine.state(), EngineState::ready(kModel));
    const std::vector<double> fractions = m_runtime->fractions();
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// Closing the window during a load must not wait for the load's end: the runtime looks at the
// stop between the steps it reports.
TEST_F(ModelEngineRuntimeTest, AStopEndsTheRuntimesLoadAtItsNextStep) {
    std::stop_source stop;
    int reports = 0;
    const auto stopAtFirstReport = [&stop, &reports](double) {
        ++reports;
        stop.request_stop();
    };
    EXPECT_THROW(LlmModelRuntime().load(ModelsFolder::modelDirectory(kModel), stopAtFirstReport, stop.get_token()),
                 DescribedError);
    EXPECT_EQ(reports, 1);
}

TEST_F(ModelEngineRuntimeTest, AFailedLoadLeavesTheEngineFailedWithTheReason) {
    try {
        awaitTask(m_engine.load("tiny/missing"));
        ADD_FAILURE() << "a missing model loaded";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.description(), "Model not found: tiny/missing");
    }
    EXPECT_EQ(m_engine.state(), EngineState::failed("Model directory not found: tiny/missing"));

    QString reason;
    try {
        awaitTask(m_engine.load(kBrokenModel));
    } catch (const std::exception& error) {
        reason = describeError(error);
    }
    EXPECT_TRUE(reason.startsWith("Couldn't load this model: ") && reason.contains("model.safetensors"))
        << reason.toStdString();
    EXPECT_EQ(m_engine.state(), EngineState::failed(reason));

    try {
        awaitTask(m_engine.load(kDeepTemplateModel));
        ADD_FAILURE() << "a model whose template does not parse loaded";
    } catch (const std::exception& error) {
        reason = describeError(error);
    }
    EXPECT_TRUE(reason.startsWith("Couldn't load this model: ") &&
                reason.endsWith("chat_template.jinja: chat template line 1: nested too deeply"))
        << reason.toStdString();
    EXPECT_EQ(m_engine.state(), EngineState::failed(reason));
}

TEST_F(ModelEngineRuntimeTest, TranslatesOneRequestAtATime) {
    awaitTask(m_engine.load(kModel));
    auto running = collectStream(m_engine.translate(turkishRequest()));
    EXPECT_EQ(m_engine.state(), EngineState::translating(kModel));
    try {
        awaitTask(collectStream(m_engine.translate(turkishRequest())));
        ADD_FAILURE() << "a second request was accepted during a generation";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.description(), EngineError::notReady().description());
    }
    const QList<QString> elements = awaitTask(std::move(running));
    EXPECT_FALSE(elements.isEmpty());
    EXPECT_EQ(m_engine.state(), EngineState::ready(kModel));
}

TEST_F(ModelEngineRuntimeTest, AConsumerThatStopsAfterTheFirstElementLeavesTheEngineReady) {
    awaitTask(m_engine.load(kModel));
    EXPECT_FALSE(awaitTask(firstElement(m_engine.translate(turkishRequest()))).isEmpty());
    EXPECT_EQ(m_engine.state(), EngineState::ready(kModel));
    EXPECT_FALSE(awaitTask(firstElement(m_engine.translate(turkishRequest()))).isEmpty());
}

TEST_F(ModelEngineRuntimeTest, AStopDuringThePromptFreesTheEngineForTheNextRequestAtOnce) {
    awaitTask(m_engine.load(kModel));
    std::stop_source stop;
    auto stopped = collectStream(m_engine.translate(turkishRequest(), stop.get_token()));
    stop.request_stop(); // the worker is reading the prompt, or has yet to begin
    EXPECT_EQ(m_engine.state(), EngineState::ready(kModel));
    EXPECT_TRUE(awaitTask(std::move(stopped)).isEmpty());

    // The next request is taken, and its generation gets the model once the stopped one lets go.
    auto running = firstElement(m_engine.translate(turkishRequest()));
    EXPECT_EQ(m_engine.state(), EngineState::translating(kModel));
    EXPECT_FALSE(awaitTask(std::move(running)).isEmpty());
}

} // namespace
