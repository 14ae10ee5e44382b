#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <cmath>

namespace llm {

// StarCoder2: layer norms with biases before attention and MLP, biases on every projection, an
// ungated c_fc/c_proj MLP with the exact GELU (as mlx-lm runs it), tied embeddings unless the
// config says otherwise.
void configureStarcoder2(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.headDim = spec.hiddenSize / spec.headCount;
    spec.attentionScale = float(1.0 / std::sqrt(double(spec.headDim)));
    spec.ropes = {rope(config.optionalNumber("rope_theta").value_or(100000.0), spec.headDim, config)};
    spec.tiedEmbeddings = config.flag("tie_word_embeddings", true);
    spec.norm = NormKind::Layer;
    spec.normBias = true;
    spec.normEps = float(config.optionalNumber("norm_epsilon").value_or(1e-5));
    spec.activation = Activation::Gelu;
    spec.attentionBias = spec.outputBias = spec.mlpBias = true;
    LayerNames& names = spec.names.layer;
    names.gate.clear();
    names.up = "mlp.c_fc";
    names.down = "mlp.c_proj";
}

} // namespace llm
