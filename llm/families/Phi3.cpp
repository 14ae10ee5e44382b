#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Phi-3, Phi-3.5 and Phi-4-mini: q, k and v in one qkv_proj, gate and up in one gate_up_proj, long
// RoPE, and (Phi-4-mini) partial rotary dims; transformers' sliding window when the config sets
// one.
void configurePhi3(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.names.layer.fusedQkv = "self_attn.qkv_proj";
    spec.names.layer.fusedGateUp = "mlp.gate_up_proj";
    const int window = int(config.optionalInteger("sliding_window").value_or(0));
    for (LayerShape& layer : spec.layers)
        layer.window = window;
}

} // namespace llm
