#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <cmath>

namespace llm {

// Gemma 2: Gemma's blocks with (1 + w) RMS norms after attention and MLP as well as before, tanh
// GELU, scores scaled by query_pre_attn_scalar and soft-capped, logits soft-capped, and every other
// layer (the first among them) attending over a sliding window.
void configureGemma2(ModelShape& spec, const ConfigReader& config) {
    configureGemma(spec, config);
    spec.activation = Activation::GeluTanh;
    spec.attentionScale = float(1.0 / std::sqrt(config.number("query_pre_attn_scalar")));
    spec.attentionSoftcap = float(config.optionalNumber("attn_logit_softcapping").value_or(50.0));
    spec.finalSoftcap = float(config.optionalNumber("final_logit_softcapping").value_or(30.0));
    normsAfterBranches(spec.names.layer, true);
    const int64_t window = config.optionalInteger("sliding_window").value_or(4096);
    if (window <= 0)
        throw Error(config.where("sliding_window") + " must be positive");
    for (size_t layer = 0; layer < spec.layers.size(); layer += 2)
        spec.layers[layer].window = int(window);
}

} // namespace llm
