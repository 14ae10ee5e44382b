#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// InternLM2 and 2.5: llama blocks under names of their own, q, k and v in one wqkv that holds
// each key/value head's group of queries, then its key, then its value; wqkv and wo have biases
// when the config's "bias" says so (its default).
void configureInternlm2(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.attentionBias = spec.outputBias = config.flag("bias", true);
    spec.qkvLayout = QkvLayout::Grouped;
    spec.names.embedding = "model.tok_embeddings";
    spec.names.lmHead = "output";
    LayerNames& names = spec.names.layer;
    names.inputNorm = "attention_norm";
    names.preFeedforwardNorm = "ffn_norm";
    names.fusedQkv = "attention.wqkv";
    names.output = "attention.wo";
    names.gate = "feed_forward.w1";
    names.up = "feed_forward.w3";
    names.down = "feed_forward.w2";
}

} // namespace llm
