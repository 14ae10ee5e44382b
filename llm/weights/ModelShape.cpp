/*
 * Turns config fields into the sizes, rotary frequencies and per-layer choices that a decoder is
 * built from, throwing an Error that names the field or file when a value cannot be used.
 * readDecoderFields fills the shared part and passes through rotaryDims and rope to install a
 * single table; readBiasesAndTying then overwrites the tying it read, so it has to run second.
 * rope computes plain inverse frequencies first and bends them by the rope_scaling type. No state
 * is kept between calls: results go into the argument or the return value.
 */
#include "llm/weights/ModelShape.h"

#include "llm/Error.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace llm {
namespace {

// Far above any model's (the largest have a few hundred layers and rotate 512 dims of a head), so
// that the shape a lying config builds stays small until the tensors are checked against it.
constexpr int64_t kMaxLayers = 65'536;
constexpr int64_t kMaxRotaryDims = 1 << 20;

} // namespace

void readDecoderFields(ModelShape& spec, const ConfigReader& config) {
    spec.hiddenSize = config.integer("hidden_size");
    spec.intermediateSize = config.integer("intermediate_size");
    spec.layerCount = config.integer("num_hidden_layers");
    spec.headCount = config.integer("num_attention_heads");
    // Without the field each query head has a key/value head of its own.
    spec.kvHeadCount = config.optionalInteger("num_key_value_heads").value_or(spec.headCount);
    // The positive checks come first so that the remainder here and the division for headDim never
    // see a zero. 32 heads over 8 key/value heads pass as groups of 4; 32 over 6 are refused.
    if (spec.hiddenSize <= 0 || spec.intermediateSize <= 0 || spec.layerCount <= 0 || spec.headCount <= 0 ||
        spec.kvHeadCount <= 0 || spec.headCount % spec.kvHeadCount != 0)
        throw Error(config.where("num_attention_heads") + ": sizes are not positive or heads are not a multiple of "
                                                         "num_key_value_heads");
    // Has to precede layers.assign below, which allocates one LayerShape per layer.
    if (spec.layerCount > kMaxLayers)
        throw Error(config.where("num_hidden_layers") + " is " + std::to_string(spec.layerCount) + ", more than the " +
                    std::to_string(kMaxLayers) + " layers a model is read with");
    // An explicit head_dim wins, since heads times headDim need not equal hiddenSize. Otherwise
    // 4096 over 32 heads gives 128.
    spec.headDim = config.optionalInteger("head_dim").value_or(spec.hiddenSize / spec.headCount);
    // RoPE turns dims in pairs, so an odd width would leave one without a partner.
    if (spec.headDim <= 0 || spec.headDim % 2 != 0)
        throw Error(config.where("head_dim") + " must be a positive even number");
    spec.maxPositions = config.optionalInteger("max_position_embeddings").value_or(0);
    spec.normEps = float(config.optionalNumber("rms_norm_eps").value_or(1e-6));
    // The usual 1/sqrt(d) of dot-product attention: a headDim of 64 gives 0.125.
    spec.attentionScale = float(1.0 / std::sqrt(double(spec.headDim)));
    spec.tiedEmbeddings = config.flag("tie_word_embeddings", false);
    spec.endTokens = config.tokenIds("eos_token_id");
    const int64_t dims = rotaryDims(spec.headDim, config.optionalNumber("partial_rotary_factor").value_or(1.0), config);
    spec.ropes = {rope(config.optionalNumber("rope_theta").value_or(10000.0), dims, config)};
    // Each layer starts out the same, with LayerShape's default rope index 0 pointing at the one
    // table installed above and window 0, so no sliding.
    spec.layers.assign(size_t(spec.layerCount),
                       LayerShape{.heads = spec.headCount, .kvHeads = spec.kvHeadCount,
                                  .intermediate = spec.intermediateSize});
}

void readBiasesAndTying(ModelShape& spec, const ConfigReader& config) {
    // The default here is tied, the opposite of readDecoderFields, and it replaces what that
    // function stored.
    spec.tiedEmbeddings = config.flag("tie_word_embeddings", true);
    spec.attentionBias = spec.outputBias = config.flag("attention_bias", false);
    spec.mlpBias = config.flag("mlp_bias", false);
}

void normsAfterBranches(LayerNames& names, bool alsoBefore) {
    names.inputNorm = alsoBefore ? "input_layernorm" : "";
    names.postAttentionNorm = "post_attention_layernorm";
    // This must be set even without norms before the branches: the field's default is
    // post_attention_layernorm, the tensor just assigned to postAttentionNorm, which would then be
    // applied twice.
    names.preFeedforwardNorm = alsoBefore ? "pre_feedforward_layernorm" : "";
    names.postFeedforwardNorm = "post_feedforward_layernorm";
}

// The prefix brings its own trailing dot, as "mlp." does to give "mlp.gate_proj".
void mlpUnder(LayerNames& names, const std::string& prefix) {
    names.gate = prefix + "gate_proj";
    names.up = prefix + "up_proj";
    names.down = prefix + "down_proj";
}

namespace {

// Factor 4 with mscale 1 gives 0.1 * ln 4 + 1, about 1.139. A factor of 1 or less stretches
// nothing and stays at 1, where the logarithm would pull the scale below it.
double yarnScale(double factor, double mscale) { return factor <= 1 ? 1.0 : 0.1 * mscale * std::log(factor) + 1.0; }

// YaRN as transformers defines it: each frequency between its extrapolated value (kept) and its
// interpolated one (divided by factor), by a ramp over the dims whose wavelengths the original
// context holds beta_slow to beta_fast times; the rotated dims scaled by the attention factor.
void yarn(std::vector<double>& frequencies, double base, int64_t dims, const ConfigReader& rope, Rope& table) {
    const double factor = rope.number("factor");
    const double original = rope.number("original_max_position_embeddings");
    const double fast = rope.optionalNumber("beta_fast").value_or(32.0);
    const double slow = rope.optionalNumber("beta_slow").value_or(1.0);
    // The inverse of the frequency formula: the fractional index whose frequency makes `rotations`
    // full turns over the original context. With 128 dims, base 10000 and context 4096, 32 turns
    // fall at about 20.9 and 1 turn at about 45.03, so the ramp runs from 20 to 46 after rounding
    // outwards.
    const auto dim = [&](double rotations) {
        return double(dims) * std::log(original / (rotations * 2 * std::numbers::pi)) / (2 * std::log(base));
    };
    double low = dim(fast), high = dim(slow);
    if (rope.flag("truncate", true)) {
        low = std::floor(low);
        high = std::ceil(high);
    }
    low = std::max(low, 0.0);
    high = std::min(high, double(dims - 1));
    // Keeps the ramp's division below from being by zero.
    if (low == high)
        high += 0.001;
    for (size_t i = 0; i < frequencies.size(); ++i) {
        // 1 up to low, 0 from high on. With low 20, high 46 and factor 4, index 33 gets 0.5 and
        // its frequency becomes 0.5 / 4 + 0.5 = 0.625 of what it was.
        const double extrapolated = 1 - std::clamp((double(i) - low) / (high - low), 0.0, 1.0);
        frequencies[i] = frequencies[i] / factor * (1 - extrapolated) + frequencies[i] * extrapolated;
    }
    const std::optional<double> all = rope.optionalNumber("mscale_all_dim");
    const double m = rope.optionalNumber("mscale").value_or(1.0);
    // An explicit attention_factor wins, then the ratio of the two mscales when both are nonzero,
    // then the scale of the factor alone. Equal mscales give a ratio of 1, leaving the table
    // unscaled and the correction to yarnAttentionScale.
    table.scale = float(rope.optionalNumber("attention_factor")
                            .value_or(all && *all != 0 && m != 0 ? yarnScale(factor, m) / yarnScale(factor, *all)
                                                                 : yarnScale(factor, 1.0)));
}

} // namespace

double yarnAttentionScale(const ConfigReader& config) {
    const nlohmann::json* scaling = config.find("rope_scaling");
    if (!scaling)
        return 1;
    const ConfigReader rope(*scaling, config.where("rope_scaling"));
    const double mscale = rope.optionalNumber("mscale_all_dim").value_or(0.0);
    // Squared because a scale on both queries and keys enters their product twice: factor 40 with
    // mscale 1 gives about 1.369 squared, or 1.874. The factor is read only when mscale is
    // nonzero, so it may be absent otherwise.
    return mscale != 0 ? std::pow(yarnScale(rope.number("factor"), mscale), 2) : 1.0;
}

Rope rope(double base, int64_t dims, const ConfigReader& config, bool scaled) {
    // Checked before the vector below is sized from dims.
    if (dims > kMaxRotaryDims)
        throw Error(config.fileName() + ": the heads' " + std::to_string(dims) + " rotated dims are more than the " +
                    std::to_string(kMaxRotaryDims) + " a model is read with");
    // One frequency per pair of dims, falling from 1: base 10000 with 4 dims gives 1 and 0.01.
    std::vector<double> frequencies(size_t(dims / 2));
    for (size_t i = 0; i < frequencies.size(); ++i)
        frequencies[i] = 1.0 / std::pow(base, double(2 * i) / double(dims));
    Rope table;

    if (const nlohmann::json* scaling = scaled ? config.find("rope_scaling") : nullptr) {
        const ConfigReader rope(*scaling, config.where("rope_scaling"));
        std::string type = "default";
        // Either spelling of the key is taken, and "type" wins if both hold strings. A value that
        // is not a string is passed over.
        for (const char* key : {"rope_type", "type"})
            if (const nlohmann::json* value = rope.find(key); value && value->is_string())
                type = value->get<std::string>();
        if (type == "linear") {
            const double factor = rope.number("factor");
            // Dividing each frequency by the factor is the same as dividing each position by it.
            for (double& f : frequencies)
                f /= factor;
        } else if (type == "llama3") {
            const double factor = rope.number("factor");
            const double low = rope.optionalNumber("low_freq_factor").value_or(1.0);
            const double high = rope.optionalNumber("high_freq_factor").value_or(4.0);
            const double original = rope.number("original_max_position_embeddings");
            // Wavelengths, in positions per full turn, fall into three bands. With original 8192,
            // low 1, high 4 and factor 8, those above 8192 are divided by 8, those below 2048 are
            // kept, and the rest are blended: 4096 gives smooth 1/3, so f becomes about 0.417 f.
            // The blend meets both neighbours at its edges, leaving no jump.
            for (double& f : frequencies) {
                const double wavelength = 2 * std::numbers::pi / f;
                if (wavelength > original / low) {
                    f /= factor;
                } else if (wavelength >= original / high) {
                    const double smooth = (original / wavelength - low) / (high - low);
                    f = (1 - smooth) * f / factor + smooth * f;
                }
            }
        } else if (type == "longrope" || type == "su") {
            // As the MLX runtimes run it: the long factors at every position, so that one table
            // (and the cache made with it) holds however long the sequence grows.
            const nlohmann::json* factors = rope.find("long_factor");
            // The length must match exactly, as the loop below indexes the list by frequency.
            if (!factors || !factors->is_array() || factors->size() != frequencies.size())
                throw Error(rope.where("long_factor") + " must list " + std::to_string(frequencies.size()) +
                            " numbers");
            for (size_t i = 0; i < frequencies.size(); ++i) {
                if (!(*factors)[i].is_number())
                    throw Error(rope.where("long_factor") + " must list numbers");
                frequencies[i] /= (*factors)[i].get<double>();
            }
            const double original = rope.optionalNumber("original_max_position_embeddings")
                                        .value_or(double(config.integer("original_max_position_embeddings")));
            const double factor = double(config.integer("max_position_embeddings")) / original;
            // Stretching 4096 positions to 131072 is a factor of 32, giving sqrt(1 + ln 32 / ln
            // 4096), about 1.19.
            table.scale = float(rope.optionalNumber("long_mscale")
                                    .value_or(factor <= 1 ? 1.0 : std::sqrt(1 + std::log(factor) / std::log(original))));
        } else if (type == "yarn") {
            yarn(frequencies, base, dims, rope, table);
        } else if (type != "default" && type != "dynamic") {
            throw Error(config.where("rope_scaling") + ": RoPE scaling \"" + type + "\" is not supported");
        }
    }
    // The scaling is worked out in double and narrowed to float once, here.
    table.frequencies.assign(frequencies.begin(), frequencies.end());
    return table;
}

Activation readActivation(const ConfigReader& config, const std::string& key, Activation fallback) {
    const nlohmann::json* value = config.find(key);
    if (!value)
        return fallback;
    // A value that is not a string matches none of the names below and ends in the error.
    const std::string name = value->is_string() ? value->get<std::string>() : "";
    if (name == "silu" || name == "swish")
        return Activation::Silu;
    // The exact "gelu" is not in this list, so it is refused rather than approximated.
    if (name == "gelu_new" || name == "gelu_pytorch_tanh" || name == "gelu_fast")
        return Activation::GeluTanh;
    if (name == "relu2")
        return Activation::Relu2;
    throw Error(config.where(key) + ": activation \"" + name + "\" is not supported");
}

int64_t rotaryDims(int64_t headDim, double factor, const ConfigReader& config) {
    // The product is truncated before it is checked: 0.25 of 128 leaves 32, while 0.33 of 100
    // leaves 33 and is refused as odd.
    const auto dims = int64_t(double(headDim) * factor);
    if (factor <= 0 || factor > 1 || dims < 2 || dims % 2 != 0)
        throw Error(config.where("partial_rotary_factor") + " must leave an even number of rotated dims");
    return dims;
}

bool slidingLayer(const ConfigReader& config, int64_t layer) {
    // layer_types takes precedence, and the pattern is then not read.
    if (const nlohmann::json* types = config.find("layer_types")) {
        if (!types->is_array() || int64_t(types->size()) <= layer || !(*types)[size_t(layer)].is_string())
            throw Error(config.where("layer_types") + " does not name every layer's attention");
        // Any other name counts as global attention.
        return (*types)[size_t(layer)].get<std::string>() == "sliding_attention";
    }
    const nlohmann::json* pattern = config.find("sliding_window_pattern");
    if (pattern && pattern->is_string()) {
        const auto letters = pattern->get<std::string>();
        // An empty string must be refused before its length serves as a divisor below.
        if (letters.empty() || letters.find_first_not_of("LG") != std::string::npos)
            throw Error(config.where("sliding_window_pattern") + " must be a string of L and G");
        // "LLG" makes layers 0 and 1 slide, 2 global and 3 slide again; the last layer is global
        // whatever its letter.
        return layer + 1 < config.integer("num_hidden_layers") && letters[size_t(layer) % letters.size()] == 'L';
    }
    const int64_t every = config.integer("sliding_window_pattern");
    if (every <= 0)
        throw Error(config.where("sliding_window_pattern") + " must be positive");
    // Layers count from 0, so a count of 6 makes layers 5 and 11 global, and a count of 1 makes
    // them all global.
    return (layer + 1) % every != 0;
}

} // namespace llm
