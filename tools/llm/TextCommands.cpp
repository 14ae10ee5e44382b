#include "Commands.h"

#include "llm/text/ChatTemplate.h"
#include "llm/text/Tokenizer.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// The value after `--name`, or nullopt when the option is absent or has no value.
std::optional<std::string> option(const std::vector<std::string>& args, std::string_view name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name)
            return args[i + 1];
    return std::nullopt;
}

int usage(const char* text) {
    std::fprintf(stderr, "usage: tobrin-llm %s\n", text);
    return 2;
}

} // namespace

// Prints the ids of TEXT, comma-separated on one line, with the tokenizer's special-token rules.
int tokenizeCommand(const std::vector<std::string>& args) {
    const auto model = option(args, "--model");
    const auto text = option(args, "--text");
    if (!model || !text)
        return usage("tokenize --model DIR --text TEXT");
    const auto tokenizer = llm::Tokenizer::fromFolder(*model);
    std::string line;
    for (const int32_t id : tokenizer->encode(*text))
        line += (line.empty() ? "" : ",") + std::to_string(id);
    std::printf("%s\n", line.c_str());
    return 0;
}

// Prints the prompt the model's chat template makes of one user message, exactly as rendered.
int templateCommand(const std::vector<std::string>& args) {
    const auto model = option(args, "--model");
    const auto user = option(args, "--user");
    if (!model || !user)
        return usage("template --model DIR --user TEXT");
    const auto chatTemplate = llm::ChatTemplate::fromFolder(*model);
    if (!chatTemplate) {
        std::fprintf(stderr, "tobrin-llm: %s has no chat template\n", model->c_str());
        return 1;
    }
    const auto tokenizer = llm::Tokenizer::fromFolder(*model);
    const std::string prompt = chatTemplate->render({{"user", *user}}, {tokenizer->bosToken(), tokenizer->eosToken(), true});
    std::fwrite(prompt.data(), 1, prompt.size(), stdout);
    return 0;
}
