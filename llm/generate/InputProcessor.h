#pragma once

#include "llm/generate/LMInput.h"
#include "llm/text/ChatTemplate.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace llm {

class Tokenizer;

// What the user asks: a chat of messages.
struct UserInput {
    std::vector<ChatMessage> chat;
};

// Turns a chat into model input through the model's own chat template. Immutable; any thread.
class InputProcessor {
public:
    InputProcessor(std::shared_ptr<const Tokenizer> tokenizer, std::optional<ChatTemplate> chatTemplate);

    // Renders the chat with the generation prompt appended and encodes it without adding special
    // tokens (the template writes them). Throws llm::Error when the model has no chat template or
    // the template fails on this chat, or is stopped by `stop`.
    LMInput prepare(const UserInput& input, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const Tokenizer> m_tokenizer;
    std::optional<ChatTemplate> m_chatTemplate;
};

} // namespace llm
