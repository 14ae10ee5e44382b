#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/kernels/DType.h"
#include "llm/weights/ConfigReader.h"

#include <cmath>

namespace llm {
namespace {

// Gemma3TextConfig's published defaults for the fields that shipped configs leave out (a
// multimodal checkpoint's text_config often holds only the sizes).
const nlohmann::json kTextDefaults = {
    {"num_attention_heads", 8},     {"num_key_value_heads", 4},    {"head_dim", 256},
    {"rms_norm_eps", 1e-6},         {"rope_theta", 1000000.0},     {"rope_local_base_freq", 10000.0},
    {"query_pre_attn_scalar", 256}, {"sliding_window", 4096},      {"sliding_window_pattern", 6},
    {"max_position_embeddings", 131072}, {"tie_word_embeddings", true},
};
} // namespace

// Gemma 3's text decoder: (1 + w) RMS norms before and after attention and MLP, q/k norms,
// GeGLU with tanh GELU, embeddings scaled by sqrt(hidden_size), and sliding-window layers with
// their own RoPE base between the global ones.
void configureGemma3Text(ModelShape& spec, const ConfigReader& given) {
    for (const char* key : {"hidden_size", "intermediate_size", "num_hidden_layers"})
        given.integer(key);
    nlohmann::json merged = kTextDefaults;
    merged.update(given.object());
    const ConfigReader config(merged, given.fileName());
    readDecoderFields(spec, config);
    spec.normAddsOne = true;
    spec.qkNorm = QkNorm::Shared;
    spec.activation = Activation::GeluTanh;
    // As mlx-lm does: the scale passes through bfloat16 whatever the weights' type.
    spec.embedScale = roundToBf16(std::sqrt(float(spec.hiddenSize)));
    spec.attentionScale = float(1.0 / std::sqrt(config.number("query_pre_attn_scalar")));
    spec.attentionSoftcap = float(config.optionalNumber("attn_logit_softcapping").value_or(0));
    spec.finalSoftcap = float(config.optionalNumber("final_logit_softcapping").value_or(0));
    normsAfterBranches(spec.names.layer, true);
    spec.ropes.push_back(rope(config.number("rope_local_base_freq"), spec.headDim, config, false));
    const int64_t window = config.integer("sliding_window");
    if (window <= 0)
        throw Error(config.where("sliding_window") + " must be positive");
    for (int64_t layer = 0; layer < spec.layerCount; ++layer)
        if (slidingLayer(config, layer)) {
            spec.layers[size_t(layer)].rope = 1;
            spec.layers[size_t(layer)].window = int(window);
        }
}

// The multimodal wrapper (TranslateGemma's): the text model's config under text_config and its
// weights under language_model.; the vision tower is not read.
void configureGemma3(ModelShape& spec, const ConfigReader& config) {
    configureGemma3Text(spec, config.child("text_config"));
    spec.names.embedding = "language_model.model.embed_tokens";
    spec.names.layers = "language_model.model.layers.";
    spec.names.finalNorm = "language_model.model.norm";
    spec.names.lmHead = "language_model.lm_head";
    for (int32_t id : config.tokenIds("eos_token_id"))
        spec.endTokens.push_back(id);
}

} // namespace llm
