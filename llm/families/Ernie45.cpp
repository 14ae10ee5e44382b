#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// ERNIE 4.5 (the dense models): llama blocks whose RoPE turns neighbouring pairs, and biases on
// every projection when use_bias is set.
void configureErnie45(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.ropes[0].interleaved = true;
    spec.attentionBias = spec.outputBias = spec.mlpBias = config.flag("use_bias", false);
}

} // namespace llm
