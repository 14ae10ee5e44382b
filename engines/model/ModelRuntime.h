#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

// The on-device LLM runtime as the model engine sees it: the app runs it on llm/
// (LlmModelRuntime), tests on a scripted stand-in.

// How one generation samples and when it stops.
struct GenerationParameters {
    int maxTokens = 0;
    std::optional<int> maxKVSize; // empty: the cache is unbounded
    std::optional<int> kvBits;    // empty: the cache is not quantised
    int kvGroupSize = 0;
    int quantizedKVStart = 0;
    float temperature = 0;
    float topP = 0;
    std::optional<float> repetitionPenalty;
    int repetitionContextSize = 0;
};

// One event of a generation: a piece of generated text, or the closing completion record.
struct GenerationEvent {
    enum class Kind { Text, Completion };
    Kind kind = Kind::Text;
    QString text; // the piece, or the record's summary of token counts and speeds
};

// A started generation, read on one worker thread.
class GenerationEvents {
public:
    virtual ~GenerationEvents() = default;
    // Blocks for one token's work; nullopt once the generation has ended. Throws an exception
    // whose description tells the user why when the model's output cannot go on (damaged weights).
    virtual std::optional<GenerationEvent> next() = 0;
};

// A loaded model with its tokenizer and chat template. Called from worker threads; the engine
// never runs two requests on one model at a time. A started generation keeps what it needs alive,
// so it may outlive the engine's reference to the model.
class LoadedModel {
public:
    virtual ~LoadedModel() = default;
    // One user chat message rendered through the model's own chat template, as token ids.
    // Throws when the model has no usable template, and soon after a requested `stop`.
    virtual std::vector<int32_t> prepareUserMessage(const QString& content, std::stop_token stop) const = 0;
    virtual std::vector<int32_t> encode(const QString& text) const = 0;
    // Throws when the generation cannot start. A requested `stop` ends it within one token.
    virtual std::unique_ptr<GenerationEvents> generate(const std::vector<int32_t>& input,
                                                       const GenerationParameters& parameters,
                                                       std::stop_token stop) const = 0;
};

class ModelRuntime {
public:
    // Completed fraction of a load, 0 to 1; called on any thread, any number of times, but only
    // while load() runs.
    using Progress = std::function<void(double fraction)>;

    virtual ~ModelRuntime() = default;
    // Blocking; called on a worker thread, possibly for several folders at once. Throws an
    // exception whose description tells the user what is wrong with the folder. A requested
    // `stop` abandons the load soon after, with an exception.
    virtual std::shared_ptr<const LoadedModel> load(const QString& folder, const Progress& progress,
                                                    std::stop_token stop) = 0;
};
