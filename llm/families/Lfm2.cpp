#include "llm/Error.h"
#include "llm/blocks/Block.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>

namespace llm {
namespace {

// The MLP's width as the published definition derives it from block_ff_dim.
int64_t feedForwardWidth(const ConfigReader& config) {
    auto width = config.integer("block_ff_dim");
    if (config.flag("block_auto_adjust_ff_dim", false)) {
        width = int64_t(2 * width / 3);
        if (const auto multiplier = config.optionalNumber("block_ffn_dim_multiplier"))
            width = int64_t(*multiplier * double(width));
        const int64_t multiple = config.integer("block_multiple_of");
        if (multiple <= 0)
            throw Error(config.where("block_multiple_of") + " must be positive");
        width = multiple * ((width + multiple - 1) / multiple);
    }
    return width;
}

bool isAttentionLayer(const ConfigReader& config, int64_t layer) {
    if (const nlohmann::json* indices = config.find("full_attn_idxs")) {
        if (!indices->is_array())
            throw Error(config.where("full_attn_idxs") + " must list layer numbers");
        return std::find(indices->begin(), indices->end(), layer) != indices->end();
    }
    const nlohmann::json* types = config.find("layer_types");
    if (!types || !types->is_array() || int64_t(types->size()) <= layer || !(*types)[size_t(layer)].is_string())
        throw Error(config.where("layer_types") + " does not name every layer's operator");
    return (*types)[size_t(layer)].get<std::string>() == "full_attention";
}

} // namespace

// A block whose operator is attention or a short convolution, and whose MLP may be routed experts.
void convBlock(const LayerStep& step) {
    Workspace& w = step.cache.work;
    StepInput& input = step.normed(step.weights.inputNorm, w.attentionInput);
    step.layer.convKernel > 0 ? step.shortConv(input) : step.attention(input);
    step.addBranch({});
    StepInput& normed = step.normed(step.weights.preFeedforwardNorm, w.feedForwardInput);
    step.layer.experts > 0 ? step.routedExperts(normed) : step.feedForward(normed);
    step.addBranch({});
}

namespace {

// What LFM2 and LFM2-MoE share: short-convolution layers (conv_L_cache positions) between
// attention layers with q/k norms, MLPs `width` wide under feed_forward, the final norm named
// embedding_norm, tied embeddings.
void readConvLayers(ModelShape& spec, const ConfigReader& given, int64_t width) {
    if (given.flag("conv_bias", false))
        throw Error(given.where("conv_bias") + ": convolution biases are not supported");
    nlohmann::json merged = given.object();
    merged["intermediate_size"] = width;
    merged["rms_norm_eps"] = given.number("norm_eps");
    const ConfigReader config(merged, given.fileName());
    readDecoderFields(spec, config);
    spec.block = convBlock;
    spec.qkNorm = QkNorm::Shared;
    spec.tiedEmbeddings = true;
    LayerNames& names = spec.names.layer;
    names.inputNorm = "operator_norm";
    names.preFeedforwardNorm = "ffn_norm";
    names.output = "self_attn.out_proj";
    names.queryNorm = "self_attn.q_layernorm";
    names.keyNorm = "self_attn.k_layernorm";
    mlpUnder(names, "feed_forward.");
    spec.names.finalNorm = "model.embedding_norm";
    const int64_t kernel = config.integer("conv_L_cache");
    if (kernel < 2)
        throw Error(config.where("conv_L_cache") + " must be at least 2");
    for (int64_t l = 0; l < spec.layerCount; ++l)
        if (!isAttentionLayer(config, l)) {
            LayerShape& layer = spec.layers[size_t(l)];
            layer.convKernel = kernel;
            layer.heads = layer.kvHeads = 0;
        }
}

} // namespace

// LFM2: its MLP's width derived from block_ff_dim, its projections named w1, w3 and w2.
void configureLfm2(ModelShape& spec, const ConfigReader& config) {
    readConvLayers(spec, config, feedForwardWidth(config));
    LayerNames& names = spec.names.layer;
    names.gate = "feed_forward.w1";
    names.up = "feed_forward.w3";
    names.down = "feed_forward.w2";
}

// LFM2-MoE: the first num_dense_layers with an MLP of intermediate_size, the others with routed
// experts chosen by sigmoid scores plus an expert bias.
void configureLfm2Moe(ModelShape& spec, const ConfigReader& config) {
    readConvLayers(spec, config, config.integer("intermediate_size"));
    const int64_t experts = readRouting(spec, config, "moe_intermediate_size");
    spec.routing.score = RouterScore::Sigmoid;
    spec.routing.expertBias = config.flag("use_expert_bias", false);
    spec.routing.normalizeEpsilon = 1e-6f;
    spec.routing.scale = float(config.optionalNumber("routed_scaling_factor").value_or(1.0));
    LayerNames& names = spec.names.layer;
    names.router = "feed_forward.gate";
    names.expertBias = "feed_forward.expert_bias";
    names.experts = "feed_forward.switch_mlp.";
    for (int64_t l = std::max<int64_t>(0, config.integer("num_dense_layers")); l < spec.layerCount; ++l)
        spec.layers[size_t(l)].experts = experts;
}

} // namespace llm
