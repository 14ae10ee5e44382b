#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// LiLLe 130M: its own config names (n_embd, n_head...), an MLP width of 8/3 of the hidden size
// rounded to a multiple of 256 (ties to even, as Python rounds), fused q/k/v, RoPE on neighbouring
// pairs, the norms inside the attention and MLP modules, and tied embeddings.
void configureLille130m(ModelShape& spec, const ConfigReader& config) {
    const int64_t hidden = config.integer("n_embd");
    if (hidden <= 0)
        throw Error(config.where("n_embd") + " must be positive");
    const int64_t third = 8 * hidden / 3;
    int64_t blocks = third / 256;
    const int64_t rest = third % 256;
    if (rest > 128 || (rest == 128 && blocks % 2 != 0))
        ++blocks;
    nlohmann::json fields = {
        {"hidden_size", hidden},
        {"intermediate_size", 256 * blocks},
        {"num_hidden_layers", config.integer("n_layer")},
        {"num_attention_heads", config.integer("n_head")},
        {"num_key_value_heads", config.integer("n_kv_heads")},
        {"rms_norm_eps", config.number("layer_norm_eps")},
        {"rope_theta", config.number("rope_theta")},
    };
    if (const nlohmann::json* eos = config.find("eos_token_id"))
        fields["eos_token_id"] = *eos;
    readDecoderFields(spec, ConfigReader(fields, config.fileName()));
    spec.ropes[0].interleaved = true;
    spec.tiedEmbeddings = true;
    spec.names.embedding = "transformer.tok_embeddings";
    spec.names.layers = "transformer.layers.";
    spec.names.finalNorm = "transformer.norm";
    spec.names.layer = {.inputNorm = "attention.norm",
                        .preFeedforwardNorm = "feed_forward.norm",
                        .fusedQkv = "attention.qkv_proj",
                        .output = "attention.out_proj",
                        .gate = "feed_forward.gate_proj",
                        .up = "feed_forward.up_proj",
                        .down = "feed_forward.down_proj"};
}

} // namespace llm
