#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// gpt-oss: biases on q, k, v and o, a learned sink logit per head in every softmax, layers that
// attend over a sliding window alternating with full ones (layer_types, else the even layers
// slide), and in every layer experts: the router's logits (with a bias) pick the best, weighted by
// their softmax among the chosen; each expert a clamped SwiGLU with biases.
void configureGptOss(ModelShape& spec, const ConfigReader& given) {
    const nlohmann::json merged = given.withDefaults({{"rope_theta", 150000.0}, {"rms_norm_eps", 1e-5}});
    const ConfigReader config(merged, given.fileName());
    readDecoderFields(spec, config);
    spec.attentionBias = spec.outputBias = spec.mlpBias = true;
    spec.activation = Activation::ClampedSwiglu;
    spec.activationLimit = float(config.optionalNumber("swiglu_limit").value_or(7.0));
    spec.block = sparseBlock;
    const int64_t experts = readRouting(spec, config, "intermediate_size", "num_local_experts");
    spec.routing.normalize = true;
    spec.routing.routerBias = true;
    spec.names.layer.router = "mlp.router";
    spec.names.layer.experts = "mlp.experts.";
    spec.names.layer.sinks = "self_attn.sinks";
    const int64_t window = config.optionalInteger("sliding_window").value_or(128);
    if (window <= 0)
        throw Error(config.where("sliding_window") + " must be positive");
    const bool listed = config.find("layer_types") != nullptr;
    for (int64_t l = 0; l < spec.layerCount; ++l) {
        LayerShape& layer = spec.layers[size_t(l)];
        layer.experts = experts;
        if (listed ? slidingLayer(config, l) : l % 2 == 0)
            layer.window = int(window);
    }
}

} // namespace llm
