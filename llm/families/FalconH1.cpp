#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <limits>

namespace llm {

// Falcon-H1: in every layer a Mamba-2 mixer (dt unclipped; with mamba_rms_norm its output normed
// per group, before the gate when mamba_norm_before_gate) and attention read the same normed input
// side by side; a SwiGLU feed_forward after pre_ff_layernorm. MLX checkpoints carry the family's
// multipliers folded into their weights, as mlx-lm converts them; a tied lm_head (the embeddings,
// embedding_multiplier folded in) still needs lm_head_multiplier / embedding_multiplier.
void configureFalconH1(ModelShape& spec, const ConfigReader& given) {
    const nlohmann::json merged = given.withDefaults({{"rope_theta", 1e11}, {"rms_norm_eps", 1e-5}});
    const ConfigReader config(merged, given.fileName());
    readDecoderFields(spec, config);
    spec.attentionBias = spec.outputBias = config.flag("attention_bias", false);
    spec.mlpBias = config.flag("mlp_bias", false);
    if (config.flag("projectors_bias", false))
        throw Error(config.where("projectors_bias") + ": projection biases are not supported");
    if (spec.tiedEmbeddings)
        spec.logitScale = float(config.number("lm_head_multiplier") / config.number("embedding_multiplier"));
    spec.ropes[0].interleaved = config.flag("rope_traditional", false);
    spec.block = stateSpaceBlock;

    readStateSpace(spec, config, true);
    StateSpace& m = spec.stateSpace;
    if (config.optionalInteger("mamba_d_ssm").value_or(m.inner()) != m.inner())
        throw Error(config.where("mamba_d_ssm") + " must be mamba_n_heads * mamba_d_head");
    m.dtMin = 0;
    m.dtMax = std::numeric_limits<float>::infinity();
    m.normGroups = config.flag("mamba_rms_norm", false) ? m.groups : 0;
    m.normBeforeGate = config.flag("mamba_norm_before_gate", false);
    for (LayerShape& layer : spec.layers)
        layer.stateSpace = true;

    spec.names.layer.preFeedforwardNorm = "pre_ff_layernorm";
    mlpUnder(spec.names.layer, "feed_forward.");
    spec.names.finalNorm = "model.final_layernorm";
}

} // namespace llm
