#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Llama 2 and 3 (RoPE scaling "llama3" in rope_scaling), and Mistral.
void configureLlama(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.attentionBias = config.flag("attention_bias", false);
    if (config.flag("mlp_bias", false))
        throw Error(config.where("mlp_bias") + ": MLP biases are not supported");
}

} // namespace llm
