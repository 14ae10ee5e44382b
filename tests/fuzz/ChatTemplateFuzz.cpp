// libFuzzer target: any bytes as a model's chat template, parsed and rendered with a short chat as
// a model load and a translation would. Anything but llm::Error escaping is a fault.
#include "llm/Error.h"
#include "llm/text/ChatTemplate.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<llm::ChatMessage> chat{
        {"system", "Translate from Turkish to English."},
        {"user", "Öykü: ilk bölüm"},
        {"assistant", "Story: the first chapter"},
        {"user", "<s>{{ raw }}</s>"},
    };
    try {
        const auto chatTemplate = llm::ChatTemplate::fromSource(std::string(reinterpret_cast<const char*>(data), size));
        chatTemplate.render(chat, {.bosToken = "<s>", .eosToken = "</s>", .addGenerationPrompt = true});
    } catch (const llm::Error&) {
    }
    return 0;
}
