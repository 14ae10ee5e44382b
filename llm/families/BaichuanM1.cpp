#include "llm/Error.h"
#include "llm/blocks/Block.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>

namespace llm {
namespace {

// rows (tokens, kvHeads * headDim) become, per head, w0 * the previous position's row + w1 * their
// own; the first takes its predecessor from `before`, and `after` keeps the batch's final row as
// projected.
void convolve(const LayerStep& step, float* rows, const std::vector<float>& weights, const float* before,
              float* after) {
    const int64_t headDim = step.shape.headDim;
    const int64_t width = step.layer.kvHeads * headDim;
    std::copy_n(rows + (step.tokens - 1) * width, width, after);
    // Backwards, so that each row still reads its predecessor as projected.
    for (int64_t t = step.tokens - 1; t >= 0; --t) {
        float* row = rows + t * width;
        const float* previous = t > 0 ? row - width : before;
        for (int64_t h = 0; h < step.layer.kvHeads; ++h)
            for (int64_t d = h * headDim; d < (h + 1) * headDim; ++d)
                row[d] = weights[size_t(2 * h)] * previous[d] + weights[size_t(2 * h + 1)] * row[d];
    }
}

// Llama's block with the keys and values convolved over positions before RoPE and the cache; the
// layer's state holds the last position's keys, then its values, as projected.
void convolvedBlock(const LayerStep& step) {
    Workspace& w = step.cache.work;
    step.projectQkv(step.normed(step.weights.inputNorm, w.attentionInput));
    const int64_t width = step.layer.kvHeads * step.shape.headDim;
    const auto [before, after] =
        step.layerCache.advanceState(step.cache.length, step.tokens, size_t(2 * width));
    convolve(step, w.key.data(), step.weights.keyConvolution, before, after);
    convolve(step, w.value.data(), step.weights.valueConvolution, before + width, after + width);
    step.positionQkv();
    step.attendAndProject();
    step.addBranch({});
    step.feedForward(step.normed(step.weights.preFeedforwardNorm, w.feedForwardInput));
    step.addBranch({});
}

} // namespace

// Baichuan-M1: q, k and v in one W_pack; keys and values convolved over each position and its
// predecessor (conv_window 2) before RoPE; the layers of sliding_window_layers attend within the
// window with head counts of their own; lm_head's rows are normalised (NormHead).
void configureBaichuanM1(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    if (config.integer("conv_window") != 2)
        throw Error(config.where("conv_window") + " must be 2");
    spec.block = convolvedBlock;
    spec.lmHeadNormalized = true;
    LayerNames& names = spec.names.layer;
    names.fusedQkv = "self_attn.W_pack";
    names.keyConvolution = "self_attn.conv_k";
    names.valueConvolution = "self_attn.conv_v";
    const int64_t window = config.integer("sliding_window");
    const int64_t heads = config.optionalInteger("num_swa_attention_heads").value_or(spec.headCount);
    const int64_t kvHeads = config.optionalInteger("num_swa_key_value_heads").value_or(spec.kvHeadCount);
    if (window <= 0)
        throw Error(config.where("sliding_window") + " must be positive");
    if (heads <= 0 || kvHeads <= 0 || heads * spec.headDim != spec.hiddenSize || heads % kvHeads != 0)
        throw Error(config.where("num_swa_attention_heads") + " must keep the head size and be a multiple of "
                                                              "num_swa_key_value_heads");
    const nlohmann::json* sliding = config.find("sliding_window_layers");
    if (!sliding || !sliding->is_array())
        throw Error(config.where("sliding_window_layers") + " must list layer indices");
    for (const nlohmann::json& index : *sliding) {
        if (!index.is_number_integer() || index.get<int64_t>() < 0 || index.get<int64_t>() >= spec.layerCount)
            throw Error(config.where("sliding_window_layers") + " must list layer indices");
        LayerShape& layer = spec.layers[size_t(index.get<int64_t>())];
        layer.window = int(window);
        layer.heads = heads;
        layer.kvHeads = kvHeads;
    }
    spec.kvHeadCount = std::max(spec.kvHeadCount, kvHeads);
}

} // namespace llm
