#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// GLM-4 (0414): RMS norms before and after attention and MLP, gate and up in one gate_up_proj,
// RoPE on neighbouring pairs of the first partial_rotary_factor of each head, an lm_head of its
// own; q, k and v carry biases when attention_bias says so, o_proj never.
void configureGlm4(ModelShape& spec, const ConfigReader& config) {
    for (const char* key : {"head_dim", "partial_rotary_factor"})
        config.number(key);
    readDecoderFields(spec, config);
    spec.ropes[0].interleaved = config.flag("rope_traditional", true);
    spec.attentionBias = config.flag("attention_bias", false);
    spec.tiedEmbeddings = false;
    LayerNames& names = spec.names.layer;
    names.postAttentionNorm = "post_self_attn_layernorm";
    names.postFeedforwardNorm = "post_mlp_layernorm";
    names.fusedGateUp = "mlp.gate_up_proj";
}

} // namespace llm
