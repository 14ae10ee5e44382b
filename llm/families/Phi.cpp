#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <cmath>

namespace llm {

// Phi-2: one layer norm (with bias) feeds attention and MLP side by side, every projection has a
// bias, lm_head too; the MLP is fc1, tanh GELU, fc2; RoPE turns the first 40% of each head unless
// the config says otherwise.
void configurePhi(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.headDim = spec.hiddenSize / spec.headCount;
    spec.ropes = {rope(config.optionalNumber("rope_theta").value_or(10000.0),
                       rotaryDims(spec.headDim, config.optionalNumber("partial_rotary_factor").value_or(0.4), config),
                       config)};
    spec.attentionScale = float(1.0 / std::sqrt(double(spec.headDim)));
    spec.block = parallelBlock;
    spec.norm = NormKind::Layer;
    spec.normBias = true;
    spec.normEps = float(config.optionalNumber("layer_norm_eps").value_or(1e-5));
    spec.activation = Activation::GeluTanh;
    spec.attentionBias = spec.outputBias = spec.mlpBias = spec.lmHeadBias = true;
    LayerNames& names = spec.names.layer;
    names.preFeedforwardNorm.clear();
    names.output = "self_attn.dense";
    names.gate.clear();
    names.up = "mlp.fc1";
    names.down = "mlp.fc2";
    spec.names.finalNorm = "model.final_layernorm";
}

} // namespace llm
