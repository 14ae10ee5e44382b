#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Phi-3.5-MoE: layer norms with biases (rms_norm_eps their eps), biases on q, k, v, o and lm_head,
// long RoPE when rope_scaling gives it, and in every layer experts picked by the sparse mixer.
void configurePhimoe(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.norm = NormKind::Layer;
    spec.normBias = true;
    spec.attentionBias = spec.outputBias = spec.lmHeadBias = true;
    spec.block = sparseBlock;
    const int64_t experts = readRouting(spec, config, "intermediate_size", "num_local_experts");
    spec.routing.score = RouterScore::SparseMixer;
    spec.routing.jitter = float(config.optionalNumber("router_jitter_noise").value_or(0.01));
    spec.names.layer.router = "block_sparse_moe.gate";
    spec.names.layer.experts = "block_sparse_moe.switch_mlp.";
    for (LayerShape& layer : spec.layers)
        layer.experts = experts;
}

} // namespace llm
