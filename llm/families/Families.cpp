#include "llm/families/Families.h"

#include "llm/generate/ModelFactory.h"

#include <array>

namespace llm {
namespace {

constexpr std::array kFamilies{
    Family{"llama", configureLlama},
    Family{"mistral", configureLlama}, // Mistral checkpoints are llama's, names and all
    Family{"qwen2", configureQwen2},
    Family{"qwen3", configureQwen3},
    Family{"gemma3_text", configureGemma3Text},
    Family{"gemma3", configureGemma3},
    Family{"phi3", configurePhi3},
    Family{"cohere", configureCohere},
    Family{"smollm3", configureSmollm3},
    Family{"exaone4", configureExaone4},
    Family{"ernie4_5", configureErnie45},
    Family{"mimo", configureMimo},
    Family{"acereason", configureQwen2}, // AceReason-Nemotron: Qwen2 checkpoints under their own name
    Family{"nanochat", configureNanochat},
    Family{"lille-130m", configureLille130m},
    Family{"qwen3_moe", configureQwen3Moe},
    Family{"olmoe", configureOlmoe},
    Family{"lfm2", configureLfm2},
    Family{"baichuan_m1", configureBaichuanM1},
    Family{"lfm2_moe", configureLfm2Moe},
    Family{"bitnet", configureBitnet},
    Family{"phimoe", configurePhimoe},
    Family{"phi", configurePhi},
    Family{"gemma", configureGemma},
    Family{"gemma2", configureGemma2},
    Family{"starcoder2", configureStarcoder2},
    Family{"granite", configureGranite},
    Family{"olmo2", configureOlmo2},
    Family{"internlm2", configureInternlm2},
    Family{"glm4", configureGlm4},
    Family{"openelm", configureOpenelm},
    Family{"granitemoehybrid", configureGraniteMoeHybrid},
    Family{"falcon_h1", configureFalconH1},
    Family{"gpt_oss", configureGptOss},
    Family{"deepseek_v3", configureDeepseekV3},
    Family{"gemma3n", configureGemma3n},
    Family{"bailing_moe", configureBailingMoe},
};

} // namespace

std::span<const Family> families() { return kFamilies; }

const std::vector<std::string>& supportedModelTypes() {
    static const std::vector<std::string> types = [] {
        std::vector<std::string> names;
        for (const Family& family : kFamilies)
            names.emplace_back(family.modelType);
        return names;
    }();
    return types;
}

const Family* findFamily(std::string_view modelType) {
    for (const Family& family : kFamilies)
        if (family.modelType == modelType)
            return &family;
    return nullptr;
}

} // namespace llm
