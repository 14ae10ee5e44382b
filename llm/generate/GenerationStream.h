#pragma once

#include "llm/generate/GenerateParameters.h"
#include "llm/generate/Generation.h"
#include "llm/generate/LMInput.h"
#include "llm/generate/ModelContext.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace llm {

class TokenGenerator;
class StreamDecoder;

// Streaming generation: text pieces, then a CompletionInfo (see Generation.h). Pull-based: the
// consumer drives it with next() on its own (worker) thread, usually inside
// ModelContainer::perform. One thread at a time; it owns its KV cache.
//
// What stops it: an end token of the model (config.json, generation_config.json, the
// tokenizer's EOS), maxTokens, or `stop` being requested. A stop request is seen before every
// token, prompt tokens included, so generation ends within one token of it; a consumer that
// simply stops calling next() stops it too.
class GenerationStream {
public:
    // Throws llm::Error when the generation cannot start: empty input, an id outside the
    // vocabulary, the prompt longer than the model's context, parameters out of range.
    // Nothing is computed yet; the first next() reads the prompt.
    GenerationStream(const LMInput& input, const GenerateParameters& parameters,
                     const ModelContext& context, std::stop_token stop = {});
    ~GenerationStream();
    GenerationStream(GenerationStream&&) noexcept;
    GenerationStream& operator=(GenerationStream&&) noexcept;

    // Blocks for one token's work. nullopt once the generation has ended. Throws llm::Error when
    // the model's scores are not numbers (damaged weights): the generation cannot go on.
    std::optional<Generation> next();

private:
    std::unique_ptr<TokenGenerator> m_generator;
    std::unique_ptr<StreamDecoder> m_decoder;
    std::optional<CompletionInfo> m_completion; // the closing record, until next() returns it
    bool m_done = false;
};

} // namespace llm
