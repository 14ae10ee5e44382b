/*
 * Finds a model's chat template on disk, keeps its source text and renders conversations with it.
 * fromFolder prefers chat_template.jinja and turns to tokenizer_config.json when that file does
 * not exist; it yields nothing if no template is found. render builds the variables from the
 * messages and context and constructs the template from the stored source again on each call.
 */
#include "llm/text/ChatTemplate.h"

#include "llm/Error.h"
#include "llm/text/FileText.h"
#include "llm/text/JsonFields.h"
#include "llm/text/jinja/Template.h"

namespace llm {

namespace {

// tokenizer_config.json's chat_template: a string, or a list of {"name", "template"} of which
// "default" is the chat template.
std::optional<std::string> templateInConfig(const std::filesystem::path& configPath) {
    if (!std::filesystem::exists(configPath))
        return std::nullopt;
    const json::json config = json::parse(readFileText(configPath), configPath.string());
    const auto found = config.find("chat_template");
    if (found == config.end() || found->is_null())
        return std::nullopt;
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_array()) {
        // Entries that are malformed or have another name are passed over; a list without a usable
        // default counts as no template, not as an error.
        for (const auto& named : *found)
            if (named.is_object() && json::stringOr(named, "name", "") == "default" && named.contains("template") &&
                named["template"].is_string())
                return named["template"].get<std::string>();
        return std::nullopt;
    }
    throw Error(configPath.string() + ": chat_template is neither a string nor a list of named templates");
}

} // namespace

std::optional<ChatTemplate> ChatTemplate::fromFolder(const std::filesystem::path& modelDir) {
    const auto jinjaPath = modelDir / "chat_template.jinja";
    std::optional<std::string> source;
    std::filesystem::path origin = jinjaPath;
    if (std::filesystem::exists(jinjaPath)) {
        source = readFileText(jinjaPath);
    } else {
        origin = modelDir / "tokenizer_config.json";
        source = templateInConfig(origin);
    }
    if (!source)
        return std::nullopt;
    // The parsed template is discarded: building it here makes an Error in the source surface at
    // load time, with the file's path in front.
    try {
        jinja::Template parsed(*source);
    } catch (const Error& e) {
        throw Error(origin.string() + ": " + e.what());
    }
    return fromSource(std::move(*source));
}

// Does not parse, so a faulty source passed straight in shows up in render.
ChatTemplate ChatTemplate::fromSource(std::string source) {
    ChatTemplate result;
    result.m_source = std::move(source);
    return result;
}

std::string ChatTemplate::render(const std::vector<ChatMessage>& messages, const Context& context,
                                 std::stop_token stop) const {
    // Message order is kept, and no messages give an empty list.
    jinja::Array chat;
    for (const ChatMessage& message : messages)
        chat.emplace_back(jinja::Object{{"role", jinja::Value(message.role)}, {"content", jinja::Value(message.content)}});
    // The variables the Hub's tools pass when rendering a chat without tools.
    const jinja::Object variables{
        {"messages", jinja::Value(std::move(chat))},
        {"bos_token", jinja::Value(context.bosToken)},
        {"eos_token", jinja::Value(context.eosToken)},
        {"add_generation_prompt", jinja::Value(context.addGenerationPrompt)},
    };
    return jinja::Template(m_source).render(variables, std::move(stop));
}

} // namespace llm
