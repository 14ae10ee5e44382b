#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>

namespace llm {

// Ling (Bailing MoE, v1 and 2.0): q, k and v stacked in one query_key_value, heads of
// hidden_size / num_attention_heads, optional RMS norms of each query and key head before RoPE
// over rotary_dim (or partial_rotary_factor) of each head; dense MLPs in the first
// first_k_dense_replace layers, then experts scored by softmax or sigmoid (score_function),
// chosen with expert_bias within the best expert groups, beside shared experts. mlx-lm's
// conversion stores lm_head already normalised where norm_head asks for it.
void configureBailingMoe(ModelShape& spec, const ConfigReader& given) {
    if (given.flag("use_bias", false))
        throw Error(given.where("use_bias") + ": MLP and output projection biases are not supported");
    nlohmann::json merged = given.object();
    merged["head_dim"] = given.integer("hidden_size") / std::max<int64_t>(1, given.integer("num_attention_heads"));
    const ConfigReader config(merged, given.fileName());
    readDecoderFields(spec, config);
    if (const auto rotary = config.optionalInteger("rotary_dim")) {
        if (*rotary < 2 || *rotary % 2 != 0 || *rotary > spec.headDim)
            throw Error(config.where("rotary_dim") + " must be an even number of a head's dims");
        spec.ropes = {rope(config.optionalNumber("rope_theta").value_or(10000.0), *rotary, config)};
    }
    spec.qkNorm = config.flag("use_qk_norm", false) ? QkNorm::Shared : QkNorm::None;
    spec.attentionBias = config.flag("use_qkv_bias", false);
    spec.block = sparseBlock;
    spec.names.embedding = "model.word_embeddings";
    LayerNames& names = spec.names.layer;
    names.fusedQkv = "attention.query_key_value";
    names.output = "attention.dense";
    names.queryNorm = "attention.query_layernorm";
    names.keyNorm = "attention.key_layernorm";
    names.router = "mlp.gate.gate_proj";
    names.expertBias = "mlp.gate.expert_bias";

    const int64_t experts = readRouting(spec, config, "moe_intermediate_size");
    const nlohmann::json* score = config.find("score_function");
    if (score && *score != "softmax" && *score != "sigmoid")
        throw Error(config.where("score_function") + " must be \"softmax\" or \"sigmoid\"");
    spec.routing.score = score && *score == "sigmoid" ? RouterScore::Sigmoid : RouterScore::Softmax;
    spec.routing.expertBias = config.flag("moe_router_enable_expert_bias", false);
    readGroupedRouting(spec, config, experts);
    const int64_t shared = config.flag("moe_router_enable_shared_expert", true)
                               ? config.optionalInteger("num_shared_experts").value_or(0)
                               : 0;
    const int64_t width =
        config.optionalInteger("moe_shared_expert_intermediate_size").value_or(spec.routing.intermediate);
    routeLayers(spec, experts, config.optionalInteger("first_k_dense_replace").value_or(0), 1, shared * width);
}

} // namespace llm
