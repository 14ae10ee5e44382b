// libFuzzer target: any bytes as a model's tokenizer.json, loaded, then used on a short text as
// a translation would. Anything but llm::Error escaping is a fault.
#include "llm/Error.h"
#include "llm/text/Tokenizer.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto tokenizer = llm::Tokenizer::fromJson(std::string_view(reinterpret_cast<const char*>(data), size));
        const std::vector<int32_t> ids = tokenizer->encode("<s>Öykü: ilk bölüm,  1984'te\tyazıldı.\n</s>");
        tokenizer->decode(ids);
        tokenizer->decode(ids, true);
    } catch (const llm::Error&) {
    }
    return 0;
}
