// libFuzzer target: any bytes as a safetensors file. The parser must either return entries that
// all lie inside the input or throw llm::Error; sanitizers catch everything else.
#include "llm/Error.h"
#include "llm/weights/SafeTensorsHeader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    try {
        for (const llm::TensorEntry& entry : llm::parseSafeTensorsHeader(file, "fuzz.safetensors"))
            if (entry.begin > entry.end || entry.end > size)
                std::abort();
    } catch (const llm::Error&) {
    }
    return 0;
}
