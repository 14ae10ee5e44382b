#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <cmath>

namespace llm {

// DeepSeek-V3 (and Moonlight): multi-head latent attention with RoPE on neighbouring
// pairs of each head's rotary part, YaRN's mscale on the softmax scale; after the first
// first_k_dense_replace dense layers, every moe_layer_freq-th layer routes to experts chosen by
// sigmoid scores plus e_score_correction_bias within the best groups, beside shared experts.
void configureDeepseekV3(ModelShape& spec, const ConfigReader& given) {
    LatentAttention& a = spec.latent;
    a.queryRank = given.optionalInteger("q_lora_rank").value_or(0);
    a.kvRank = given.integer("kv_lora_rank");
    a.nopeDims = given.integer("qk_nope_head_dim");
    a.ropeDims = given.integer("qk_rope_head_dim");
    a.valueDims = given.integer("v_head_dim");
    if (a.queryRank < 0 || a.kvRank <= 0 || a.nopeDims <= 0 || a.ropeDims <= 0 || a.ropeDims % 2 != 0 ||
        a.valueDims <= 0)
        throw Error(given.where("kv_lora_rank") + ": the latent attention's ranks and head sizes must be positive, "
                                                  "qk_rope_head_dim even");
    if (given.flag("attention_bias", false))
        throw Error(given.where("attention_bias") + ": attention biases are not supported");
    // The attention runs over what the cache holds: the latent and the rotary key.
    nlohmann::json merged = given.object();
    merged["head_dim"] = a.kvRank + a.ropeDims;
    const ConfigReader config(merged, given.fileName());
    readDecoderFields(spec, config);
    spec.kvHeadCount = 1;
    for (LayerShape& layer : spec.layers)
        layer.kvHeads = 1;
    spec.attentionScale =
        float(std::pow(double(a.nopeDims + a.ropeDims), -0.5) * yarnAttentionScale(config));
    spec.ropes = {rope(config.optionalNumber("rope_theta").value_or(10000.0), a.ropeDims, config)};
    spec.ropes.front().interleaved = true;
    spec.block = sparseBlock;

    if (!config.find("n_routed_experts"))
        return;
    for (const auto& [key, value] : {std::pair{"scoring_func", "sigmoid"}, std::pair{"topk_method", "noaux_tc"}})
        if (const nlohmann::json* field = config.find(key); field && *field != value)
            throw Error(config.where(key) + " must be \"" + value + "\"");
    const int64_t experts = readRouting(spec, config, "moe_intermediate_size", "n_routed_experts");
    spec.routing.normalize = config.flag("norm_topk_prob", true);
    spec.routing.score = RouterScore::Sigmoid;
    spec.routing.expertBias = true;
    readGroupedRouting(spec, config, experts);
    LayerNames& names = spec.names.layer;
    names.router = "mlp.gate";
    names.expertBias = "mlp.gate.e_score_correction_bias";
    const int64_t every = config.optionalInteger("moe_layer_freq").value_or(1);
    if (every <= 0)
        throw Error(config.where("moe_layer_freq") + " must be positive");
    routeLayers(spec, experts, config.optionalInteger("first_k_dense_replace").value_or(0), every,
                config.optionalInteger("n_shared_experts").value_or(0) * spec.routing.intermediate);
}

} // namespace llm
