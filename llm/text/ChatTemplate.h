#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace llm {

struct ChatMessage {
    std::string role; // "system", "user", "assistant"
    std::string content;
};

// The model's own Jinja chat template, rendered as the Hub's tools render it.
class ChatTemplate {
public:
    // chat_template.jinja, else tokenizer_config.json's "chat_template" (a string, or the list of
    // named templates, taking "default"); nullopt when the folder has none.
    // Throws llm::Error when a template is present but does not parse.
    static std::optional<ChatTemplate> fromFolder(const std::filesystem::path& modelDir);
    static ChatTemplate fromSource(std::string source);

    struct Context {
        std::string bosToken;
        std::string eosToken;
        bool addGenerationPrompt = true;
    };

    // Throws llm::Error with the template's own message (raise_exception) or the fault; a requested
    // `stop` ends the render soon after.
    std::string render(const std::vector<ChatMessage>& messages, const Context& context,
                       std::stop_token stop = {}) const;

private:
    std::string m_source;
};

} // namespace llm
