#include "llm/generate/InputProcessor.h"

#include "llm/Error.h"
#include "llm/text/Tokenizer.h"

namespace llm {

InputProcessor::InputProcessor(std::shared_ptr<const Tokenizer> tokenizer, std::optional<ChatTemplate> chatTemplate)
    : m_tokenizer(std::move(tokenizer)), m_chatTemplate(std::move(chatTemplate)) {}

LMInput InputProcessor::prepare(const UserInput& input, std::stop_token stop) const {
    if (!m_chatTemplate)
        throw Error("This model has no chat template");
    const ChatTemplate::Context context{m_tokenizer->bosToken(), m_tokenizer->eosToken(), true};
    const std::string prompt = m_chatTemplate->render(input.chat, context, std::move(stop));
    return LMInput{m_tokenizer->encode(prompt, false)};
}

} // namespace llm
