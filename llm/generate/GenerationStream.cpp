#include "llm/generate/GenerationStream.h"

#include "llm/generate/Model.h"
#include "llm/generate/TokenGenerator.h"
#include "llm/text/Tokenizer.h"

namespace llm {
namespace {

std::vector<int32_t> tokenizerEndTokens(const Tokenizer& tokenizer) {
    if (tokenizer.eosToken().empty())
        return {};
    if (const auto id = tokenizer.tokenToId(tokenizer.eosToken()))
        return {*id};
    return {};
}

} // namespace

GenerationStream::GenerationStream(const LMInput& input, const GenerateParameters& parameters,
                                   const ModelContext& context, std::stop_token stop)
    : m_generator(std::make_unique<TokenGenerator>(context.model, input.tokens, parameters,
                                                   tokenizerEndTokens(*context.tokenizer), std::move(stop))),
      m_decoder(std::make_unique<StreamDecoder>(context.tokenizer)) {}

GenerationStream::~GenerationStream() = default;
GenerationStream::GenerationStream(GenerationStream&&) noexcept = default;
GenerationStream& GenerationStream::operator=(GenerationStream&&) noexcept = default;

std::optional<Generation> GenerationStream::next() {
    if (m_completion) {
        const CompletionInfo info = *m_completion;
        m_completion.reset();
        return info;
    }
    if (m_done)
        return std::nullopt;
    while (const auto token = m_generator->next()) {
        std::string piece = m_decoder->push(*token);
        if (!piece.empty())
            return GenerationChunk{std::move(piece)};
    }
    m_done = true;
    if (m_generator->cancelled())
        return std::nullopt;
    m_completion = m_generator->completion();
    std::string rest = m_decoder->flush();
    if (!rest.empty())
        return GenerationChunk{std::move(rest)};
    return next();
}

} // namespace llm
