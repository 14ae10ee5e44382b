#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Qwen2 and Qwen2.5: llama blocks whose q, k and v projections carry biases.
void configureQwen2(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.attentionBias = true;
}

} // namespace llm
