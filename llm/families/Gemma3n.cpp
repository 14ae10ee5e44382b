#include "llm/Error.h"
#include "llm/blocks/AltUp.h"
#include "llm/families/Families.h"
#include "llm/kernels/DType.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {

// One number per layer under `key`: a list, or one for all.
std::vector<double> perLayer(const ConfigReader& config, const std::string& key, int64_t layers, double fallback) {
    const nlohmann::json* value = config.find(key);
    if (!value)
        return std::vector<double>(size_t(layers), fallback);
    if (value->is_number())
        return std::vector<double>(size_t(layers), value->get<double>());
    if (!value->is_array() || int64_t(value->size()) != layers ||
        !std::all_of(value->begin(), value->end(), [](const nlohmann::json& v) { return v.is_number(); }))
        throw Error(config.where(key) + " must list one number per layer");
    return value->get<std::vector<double>>();
}

} // namespace

// Gemma 3n's text model (its vision and audio towers are not read), under mlx-lm's names or
// mlx-vlm's, after the published definition: Gemma's blocks with RMS norms of weight w (not 1 + w), q/k norms and weightless value
// norms, unscaled scores, widths and activation sparsity per layer, sliding layers with their own
// RoPE base, the last num_kv_shared_layers reading the keys and values of the last earlier layer of
// their kind, the residual stream as AltUp's streams with LAuReL and per-layer inputs, and soft-capped
// logits of the tied embeddings.
void configureGemma3n(ModelShape& spec, const ConfigReader& config) {
    const ConfigReader text = config.child("text_config");
    const int64_t layers = text.integer("num_hidden_layers");
    const std::vector<double> widths = perLayer(text, "intermediate_size", layers, 0);
    nlohmann::json merged = text.object();
    merged["intermediate_size"] = int64_t(*std::max_element(widths.begin(), widths.end()));
    const ConfigReader c(merged, text.fileName());
    readDecoderFields(spec, c);
    spec.qkNorm = QkNorm::Shared;
    spec.valueNorm = true;
    spec.activation = Activation::GeluTanh;
    spec.attentionScale = 1;
    spec.embedScale = roundToBf16(std::sqrt(float(spec.hiddenSize)));
    spec.finalSoftcap = float(c.optionalNumber("final_logit_softcapping").value_or(0));
    spec.tiedEmbeddings = true;
    spec.block = altUpBlock;
    normsAfterBranches(spec.names.layer, true);
    spec.names.prefix = "model.language_model.";
    spec.names.alternativePrefix = "language_model.model.";
    spec.names.embedding = spec.names.prefix + "embed_tokens";
    spec.names.layers = spec.names.prefix + "layers.";
    spec.names.finalNorm = spec.names.prefix + "norm";
    for (int32_t id : config.tokenIds("eos_token_id"))
        if (std::find(spec.endTokens.begin(), spec.endTokens.end(), id) == spec.endTokens.end())
            spec.endTokens.push_back(id);

    AltUp& a = spec.altUp;
    a.inputs = c.integer("altup_num_inputs");
    a.active = c.integer("altup_active_idx");
    a.coefClip = float(c.optionalNumber("altup_coef_clip").value_or(0));
    a.correctScale = c.flag("altup_correct_scale", true);
    a.perLayerHidden = c.integer("hidden_size_per_layer_input");
    a.perLayerVocab = c.integer("vocab_size_per_layer_input");
    a.laurelRank = c.integer("laurel_rank");
    if (a.inputs < 1 || a.active < 0 || a.active >= a.inputs || a.perLayerHidden <= 0 || a.perLayerVocab <= 0 ||
        a.laurelRank <= 0)
        throw Error(c.where("altup_num_inputs") + ": AltUp's streams, active stream, per-layer inputs and LAuReL's "
                                                  "rank must be positive and the active stream one of the streams");

    spec.ropes.push_back(rope(c.number("rope_local_base_freq"), spec.headDim, c, false));
    const int64_t window = c.integer("sliding_window");
    if (window <= 0)
        throw Error(c.where("sliding_window") + " must be positive");
    const std::vector<double> sparsity = perLayer(c, "activation_sparsity_pattern", layers, 0);
    const int64_t firstShared = layers - c.optionalInteger("num_kv_shared_layers").value_or(0);
    for (int64_t l = 0; l < layers; ++l) {
        LayerShape& layer = spec.layers[size_t(l)];
        const bool sliding = slidingLayer(c, l);
        if (sliding) {
            layer.rope = 1;
            layer.window = int(window);
        }
        layer.intermediate = int64_t(widths[size_t(l)]);
        layer.sparsity = float(sparsity[size_t(l)]);
        if (layer.intermediate <= 0 || layer.sparsity < 0 || layer.sparsity >= 1)
            throw Error(c.where("intermediate_size") + ": layer " + std::to_string(l) +
                        " needs a positive width and a sparsity in [0, 1)");
        if (l < firstShared)
            continue;
        for (int64_t source = firstShared - 1; source >= 0 && layer.cacheLayer < 0; --source)
            if (slidingLayer(c, source) == sliding)
                layer.cacheLayer = int(source);
        if (layer.cacheLayer < 0)
            throw Error(c.where("num_kv_shared_layers") + ": layer " + std::to_string(l) +
                        " has no earlier layer of its kind to share keys and values with");
    }
}

} // namespace llm
