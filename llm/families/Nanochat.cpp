#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// nanochat: norms without weights (of the embeddings too, and of each query and key head), an
// ungated ReLU² MLP, RoPE turned the other way, no biases and logits softcapped at 15; the weights
// keep the names of nanochat's own checkpoints, and the norms have none to read.
void configureNanochat(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.normEps = 1e-5f;
    spec.normWeights = false;
    spec.embedNorm = true;
    spec.qkNorm = QkNorm::Shared; // after RoPE in the definition: a rotation keeps each head's RMS
    spec.activation = Activation::Relu2;
    spec.finalSoftcap = float(config.optionalNumber("final_logit_softcapping").value_or(15.0));
    for (float& frequency : spec.ropes[0].frequencies)
        frequency = -frequency;
    spec.names.embedding = "transformer.wte";
    spec.names.layers = "transformer.h.";
    LayerNames& names = spec.names.layer;
    names.query = "attn.c_q";
    names.key = "attn.c_k";
    names.value = "attn.c_v";
    names.output = "attn.c_proj";
    names.gate.clear();
    names.up = "mlp.c_fc";
    names.down = "mlp.c_proj";
}

} // namespace llm
