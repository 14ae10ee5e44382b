#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Command R and Aya Expanse: one layer norm feeds attention and MLP side by side, RoPE turns
// neighbouring pairs, the embeddings are tied and the logits multiplied by logit_scale; Command R+
// adds a layer norm of each query and key head with a weight of its own.
void configureCohere(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.block = parallelBlock;
    spec.norm = NormKind::Layer;
    spec.normBias = config.flag("layer_norm_bias", false);
    spec.normEps = float(config.optionalNumber("layer_norm_eps").value_or(1e-5));
    spec.names.layer.preFeedforwardNorm.clear();
    spec.ropes[0].interleaved = true;
    spec.qkNorm = config.flag("use_qk_norm", false) ? QkNorm::PerHead : QkNorm::None;
    spec.attentionBias = spec.outputBias = config.flag("attention_bias", false);
    spec.tiedEmbeddings = true;
    spec.logitScale = float(config.optionalNumber("logit_scale").value_or(0.0625));
}

} // namespace llm
