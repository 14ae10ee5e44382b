#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// OLMoE: llama's blocks with an RMS norm over all query and over all key heads at once, and routed
// experts (intermediate_size wide) in every layer.
void configureOlmoe(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    if (config.find("clip_qkv"))
        throw Error(config.where("clip_qkv") + ": clipped q, k and v are not supported");
    spec.qkNorm = QkNorm::Whole;
    spec.attentionBias = config.flag("attention_bias", false);
    spec.block = sparseBlock;
    const int64_t experts = readRouting(spec, config, "intermediate_size");
    for (LayerShape& layer : spec.layers)
        layer.experts = experts;
}

} // namespace llm
