#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Qwen3: an RMS norm over each query and key head before RoPE, no biases; head_dim is its own
// (not hidden_size / heads), so the config must give it.
void configureQwen3(ModelShape& spec, const ConfigReader& config) {
    config.integer("head_dim");
    readDecoderFields(spec, config);
    spec.qkNorm = QkNorm::Shared;
    spec.attentionBias = config.flag("attention_bias", false);
}

} // namespace llm
