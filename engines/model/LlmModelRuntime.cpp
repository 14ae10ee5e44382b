/*
 * Adapts the llm/ library to the interfaces the model engine calls. LlmModelRuntime::load wraps
 * the library's container in an LlmModel. That model turns a prompt into token ids, and generate
 * starts from those ids and returns an LlmEvents, which the engine pulls until it is empty. Text
 * crosses the border as UTF-8 in both directions. Only load rewords library errors; those from the
 * later calls reach the engine as they were thrown.
 */
#include "model/LlmModelRuntime.h"

#include "DescribedError.h"

#include "llm/Error.h"
#include "llm/generate/GenerationStream.h"
#include "llm/generate/InputProcessor.h"
#include "llm/generate/ModelFactory.h"
#include "llm/text/Tokenizer.h"

namespace {

// Copied field by field, so a setting added to GenerationParameters has no effect until it is
// copied here too.
llm::GenerateParameters toLlm(const GenerationParameters& parameters) {
    llm::GenerateParameters converted;
    converted.maxTokens = parameters.maxTokens;
    converted.maxKVSize = parameters.maxKVSize;
    converted.kvBits = parameters.kvBits;
    converted.kvGroupSize = parameters.kvGroupSize;
    converted.quantizedKVStart = parameters.quantizedKVStart;
    converted.temperature = parameters.temperature;
    converted.topP = parameters.topP;
    converted.repetitionPenalty = parameters.repetitionPenalty;
    converted.repetitionContextSize = parameters.repetitionContextSize;
    return converted;
}

class LlmEvents : public GenerationEvents {
public:
    explicit LlmEvents(llm::GenerationStream stream)
        : m_stream(std::move(stream)) {}

    std::optional<GenerationEvent> next() override {
        std::optional<llm::Generation> event = m_stream.next();
        if (!event)
            return std::nullopt;
        // Each piece is decoded from UTF-8 on its own, so a character has to arrive whole within
        // one chunk.
        if (const auto* chunk = std::get_if<llm::GenerationChunk>(&*event))
            return GenerationEvent{GenerationEvent::Kind::Text, QString::fromStdString(chunk->text)};
        // Whatever is not a chunk is taken for the closing record; a third alternative in the
        // variant would throw std::bad_variant_access here.
        const auto& completion = std::get<llm::CompletionInfo>(*event);
        return GenerationEvent{GenerationEvent::Kind::Completion,
                               QString::fromStdString(completion.summary())};
    }

private:
    llm::GenerationStream m_stream;
};

class LlmModel : public LoadedModel {
public:
    explicit LlmModel(std::shared_ptr<llm::ModelContainer> container)
        : m_container(std::move(container)) {}

    std::vector<int32_t> prepareUserMessage(const QString& content, std::stop_token stop) const override {
        const llm::UserInput input{{{"user", content.toStdString()}}};
        return m_container
            ->perform([&](llm::ModelContext& context) { return context.processor->prepare(input, stop); })
            .tokens;
    }

    std::vector<int32_t> encode(const QString& text) const override {
        return m_container->perform(
            [&](llm::ModelContext& context) { return context.tokenizer->encode(text.toStdString()); });
    }

    // Only the copying of the context runs inside perform; the token work in next() happens
    // outside it. Keeping two generations off one model is therefore left to the engine's
    // m_modelInUse mutex.
    std::unique_ptr<GenerationEvents> generate(const std::vector<int32_t>& input,
                                               const GenerationParameters& parameters,
                                               std::stop_token stop) const override {
        // The stream keeps its own references to the context's parts, so it needs no lock.
        const llm::ModelContext context = m_container->perform([](llm::ModelContext& c) { return c; });
        return std::make_unique<LlmEvents>(
            llm::GenerationStream(llm::LMInput{input}, toLlm(parameters), context, std::move(stop)));
    }

private:
    std::shared_ptr<llm::ModelContainer> m_container;
};

} // namespace

std::shared_ptr<const LoadedModel> LlmModelRuntime::load(const QString& folder, const Progress& progress,
                                                         std::stop_token stop) {
    // The runtime reports after each matrix it places: a stop ends the load there.
    const auto reportOrStop = [&progress, &stop](double fraction) {
        // Checked before reporting, so no progress follows a stop seen here. Being no llm::Error,
        // the exception passes the handler below and keeps its own message.
        if (stop.stop_requested())
            throw DescribedError(QStringLiteral("The model load was stopped."));
        progress(fraction);
    };
    try {
        return std::make_shared<const LlmModel>(
            llm::ModelFactory::load(llm::ModelConfiguration{folder.toStdString()}, reportOrStop));
    } catch (const llm::Error& error) {
        // The runtime names the file and its fault; the user first reads what that means.
        throw DescribedError(QStringLiteral("Couldn't load this model: ") + QString::fromStdString(error.what()));
    }
}
