#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {

// The config's list under `key`, one positive number (integer when `integers`) per layer.
std::vector<double> perLayer(const ConfigReader& config, const std::string& key, int64_t layers, bool integers) {
    const nlohmann::json* list = config.find(key);
    if (!list || !list->is_array() || int64_t(list->size()) != layers)
        throw Error(config.where(key) + " must list one number per layer");
    std::vector<double> values;
    for (const nlohmann::json& value : *list) {
        if (!(integers ? value.is_number_integer() : value.is_number()) || value.get<double>() <= 0)
            throw Error(config.where(key) + " must list positive " + (integers ? "integers" : "numbers"));
        values.push_back(value.get<double>());
    }
    return values;
}

// OpenELM's rounding of a width to a multiple of `divisor`, never more than 10% below it.
int64_t makeDivisible(double width, int64_t divisor) {
    int64_t rounded = std::max(divisor, int64_t(width + double(divisor) / 2) / divisor * divisor);
    if (double(rounded) < 0.9 * width)
        rounded += divisor;
    return rounded;
}

} // namespace

// OpenELM: each layer with its own query and key/value head counts and MLP width, q, k and v in
// one qkv_proj, gate and up in one proj_1, an RMS norm of each query and key head, and names of
// its own.
void configureOpenelm(ModelShape& spec, const ConfigReader& config) {
    spec.hiddenSize = config.integer("model_dim");
    spec.layerCount = config.integer("num_transformer_layers");
    spec.headDim = config.integer("head_dim");
    const int64_t divisor = config.integer("ffn_dim_divisor");
    if (spec.hiddenSize <= 0 || spec.layerCount <= 0 || divisor <= 0)
        throw Error(config.where("model_dim") + ": sizes are not positive");
    if (spec.headDim <= 0 || spec.headDim % 2 != 0)
        throw Error(config.where("head_dim") + " must be a positive even number");
    const std::vector<double> heads = perLayer(config, "num_query_heads", spec.layerCount, true);
    const std::vector<double> kvHeads = perLayer(config, "num_kv_heads", spec.layerCount, true);
    const std::vector<double> multipliers = perLayer(config, "ffn_multipliers", spec.layerCount, false);
    const double base = config.optionalNumber("rope_freq_constant").value_or(10000.0);
    spec.ropes = {rope(base, spec.headDim, config, false)};
    for (size_t l = 0; l < size_t(spec.layerCount); ++l) {
        const LayerShape layer{.heads = int64_t(heads[l]), .kvHeads = int64_t(kvHeads[l]),
                               .intermediate = makeDivisible(multipliers[l] * double(spec.hiddenSize), divisor)};
        if (layer.heads % layer.kvHeads != 0)
            throw Error(config.where("num_query_heads") + ": layer " + std::to_string(l) +
                        "'s heads are not a multiple of its num_kv_heads");
        spec.layers.push_back(layer);
        spec.headCount = std::max(spec.headCount, layer.heads);
        spec.kvHeadCount = std::max(spec.kvHeadCount, layer.kvHeads);
        spec.intermediateSize = std::max(spec.intermediateSize, layer.intermediate);
    }
    spec.maxPositions = config.optionalInteger("rope_max_length").value_or(0);
    spec.normEps = float(config.optionalNumber("rms_norm_eps").value_or(1e-6));
    spec.attentionScale = float(1.0 / std::sqrt(double(spec.headDim)));
    spec.tiedEmbeddings = config.flag("share_input_output_layers", true);
    spec.qkNorm = config.flag("normalize_qk_projections", true) ? QkNorm::Shared : QkNorm::None;
    spec.endTokens = config.tokenIds("eos_token_id");
    spec.names.embedding = "transformer.token_embeddings";
    spec.names.layers = "transformer.layers.";
    spec.names.finalNorm = "transformer.norm";
    LayerNames& names = spec.names.layer;
    names.inputNorm = "attn_norm";
    names.preFeedforwardNorm = "ffn_norm";
    names.fusedQkv = "attn.qkv_proj";
    names.output = "attn.out_proj";
    names.queryNorm = "attn.q_norm";
    names.keyNorm = "attn.k_norm";
    names.fusedGateUp = "ffn.proj_1";
    names.down = "ffn.proj_2";
}

} // namespace llm
