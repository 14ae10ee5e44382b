#include "llm/ModelShape.h"

#include "llm/ConfigReader.h"
#include "llm/Error.h"

#include <cmath>
#include <numbers>

namespace llm {

void readDecoderFields(ModelShape& spec, const ConfigReader& config) {
    spec.hiddenSize = config.integer("hidden_size");
    spec.intermediateSize = config.integer("intermediate_size");
    spec.layerCount = config.integer("num_hidden_layers");
    spec.headCount = config.integer("num_attention_heads");
    spec.kvHeadCount = config.optionalInteger("num_key_value_heads").value_or(spec.headCount);
    if (spec.hiddenSize <= 0 || spec.intermediateSize <= 0 || spec.layerCount <= 0 || spec.headCount <= 0 ||
        spec.kvHeadCount <= 0 || spec.headCount % spec.kvHeadCount != 0)
        throw Error(config.where("num_attention_heads") + ": sizes are not positive or heads are not a multiple of "
                                                         "num_key_value_heads");
    spec.headDim = config.optionalInteger("head_dim").value_or(spec.hiddenSize / spec.headCount);
    if (spec.headDim <= 0 || spec.headDim % 2 != 0)
        throw Error(config.where("head_dim") + " must be a positive even number");
    spec.maxPositions = config.optionalInteger("max_position_embeddings").value_or(0);
    spec.normEps = float(config.optionalNumber("rms_norm_eps").value_or(1e-6));
    spec.attentionScale = float(1.0 / std::sqrt(double(spec.headDim)));
    spec.tiedEmbeddings = config.flag("tie_word_embeddings", false);
    spec.endTokens = config.tokenIds("eos_token_id");
    spec.ropes = {ropeFrequencies(config.optionalNumber("rope_theta").value_or(10000.0), spec.headDim, config)};
    spec.layers.assign(size_t(spec.layerCount), LayerAttention{});
}

std::vector<float> ropeFrequencies(double base, int64_t headDim, const ConfigReader& config, bool scaled) {
    std::vector<double> frequencies(size_t(headDim / 2));
    for (size_t i = 0; i < frequencies.size(); ++i)
        frequencies[i] = 1.0 / std::pow(base, double(2 * i) / double(headDim));

    if (const nlohmann::json* scaling = scaled ? config.find("rope_scaling") : nullptr) {
        const ConfigReader rope(*scaling, config.where("rope_scaling"));
        std::string type = "default";
        for (const char* key : {"rope_type", "type"})
            if (const nlohmann::json* value = rope.find(key); value && value->is_string())
                type = value->get<std::string>();
        if (type == "linear") {
            const double factor = rope.number("factor");
            for (double& f : frequencies)
                f /= factor;
        } else if (type == "llama3") {
            const double factor = rope.number("factor");
            const double low = rope.optionalNumber("low_freq_factor").value_or(1.0);
            const double high = rope.optionalNumber("high_freq_factor").value_or(4.0);
            const double original = rope.number("original_max_position_embeddings");
            for (double& f : frequencies) {
                const double wavelength = 2 * std::numbers::pi / f;
                if (wavelength > original / low) {
                    f /= factor;
                } else if (wavelength >= original / high) {
                    const double smooth = (original / wavelength - low) / (high - low);
                    f = (1 - smooth) * f / factor + smooth * f;
                }
            }
        } else if (type != "default") {
            throw Error(config.where("rope_scaling") + ": RoPE scaling \"" + type + "\" is not supported");
        }
    }
    return {frequencies.begin(), frequencies.end()};
}

} // namespace llm
