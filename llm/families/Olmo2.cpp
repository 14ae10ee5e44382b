#include "llm/ConfigReader.h"
#include "llm/families/Families.h"

namespace llm {

// OLMo 2: RMS norms after attention and MLP instead of before, and an RMS norm over all the
// queries and over all the keys (not per head) before RoPE.
void configureOlmo2(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.tiedEmbeddings = config.flag("tie_word_embeddings", true);
    spec.attentionBias = spec.outputBias = config.flag("attention_bias", false);
    spec.mlpBias = config.flag("mlp_bias", false);
    spec.qkNorm = QkNorm::Whole;
    LayerNames& names = spec.names.layer;
    names.inputNorm.clear();
    names.postAttentionNorm = "post_attention_layernorm";
    names.preFeedforwardNorm.clear();
    names.postFeedforwardNorm = "post_feedforward_layernorm";
}

} // namespace llm
