/*
 * Turns the tensors of an opened store into one upper bound and holds the configured sizes against
 * it. One pass over the store finds the tensor with the longest axis, counted in unpacked values,
 * and its length becomes the limit. The layer count is compared with the highest layer index found
 * in the tensor names, then single sizes and products of sizes go through the same comparison. The
 * first one that fails throws, so the order of the checks decides which field the user reads
 * about. Passing means only that a size is plausible, not that it is right.
 */
#include "llm/weights/ShapeCheck.h"

#include "llm/Error.h"
#include "llm/weights/ModelShape.h"
#include "llm/weights/WeightStore.h"

#include <algorithm>
#include <charconv>

namespace llm {
namespace {

// The most values one axis of the tensor stands for: a packed axis holds up to 16 two-bit codes
// per U32 (its last) or four ternary rows per byte (its first).
int64_t longestAxis(const TensorView& view) {
    // A tensor without axes keeps this 0, so it never raises the limit.
    int64_t longest = 0;
    const std::vector<int64_t>& shape = *view.shape;
    for (size_t i = 0; i < shape.size(); ++i) {
        int64_t values = shape[i];
        // The dtype alone decides, so the result is an upper bound: a U32 tensor of shape [4096,
        // 256] counts 256 * 16 = 4096 on its last axis, and a U8 one of shape [640, 2560] counts
        // 640 * 4 = 2560 on its first.
        if (view.dtype == DType::U32 && i + 1 == shape.size())
            values *= 16;
        else if (view.dtype == DType::U8 && i == 0)
            values *= 4;
        longest = std::max(longest, values);
    }
    return longest;
}

// The highest layer index under `prefix` ("model.layers."), or -1 when no tensor is under it.
int64_t lastLayer(const WeightStore& store, const std::string& prefix) {
    int64_t last = -1;
    // The store's names come in no particular order, so each is parsed and the largest number
    // kept.
    for (std::string_view name : store.names()) {
        if (!name.starts_with(prefix))
            continue;
        int64_t index = -1;
        const char* begin = name.data() + prefix.size();
        const auto [end, error] = std::from_chars(begin, name.data() + name.size(), index);
        // The dot must follow the digits: with prefix "model.layers.",
        // "model.layers.12.mlp.weight" gives 12, while a name with no number there is passed over.
        if (error == std::errc() && end != begin && *end == '.')
            last = std::max(last, index);
    }
    return last;
}

} // namespace

void checkShapeAgainstTensors(const ModelShape& s, const WeightStore& store, const std::string& configFile) {
    // Throws when the embedding is missing; otherwise it is the starting candidate, so `longest`
    // is never null.
    const TensorView& embedding = store.get(s.names.embedding + ".weight");
    const TensorView* longest = &embedding;
    for (std::string_view name : store.names()) {
        const TensorView& view = store.get(name);
        if (longestAxis(view) > longestAxis(*longest))
            longest = &view;
    }
    const int64_t limit = longestAxis(*longest);
    // Products in double: the fields may be large enough to overflow before they are refused.
    const auto check = [&](const std::string& field, double size) {
        // A size equal to the limit passes, and so does zero, which lets fields left at 0 through.
        if (size > double(limit))
            throw Error(configFile + " says " + field + " but no tensor is that long: the longest axis, of \"" +
                        *longest->name + "\", holds " + std::to_string(limit));
    };
    const auto says = [](const char* key, int64_t value) { return std::string(key) + " " + std::to_string(value); };
    const int64_t last = lastLayer(store, s.names.layers);
    // Indices start at 0, so 32 layers need a last index of at least 31. Only the highest index is
    // compared.
    if (last < s.layerCount - 1)
        throw Error(configFile + " says " + says("num_hidden_layers", s.layerCount) + " but " +
                    (last < 0 ? "no tensor is under \"" + s.names.layers + "\""
                              : "the checkpoint's last layer is \"" + s.names.layers + std::to_string(last) + "\""));

    // A latent attention's head_dim is its ranks', and its heads' widths their own: named first.
    const LatentAttention& a = s.latent;
    check(says("q_lora_rank", a.queryRank), double(a.queryRank));
    check(says("kv_lora_rank", a.kvRank), double(a.kvRank));
    // The wider of the two per-head widths counts: 16 heads with 128 + 64 query dims and 128 value
    // dims need an axis of 16 * 192 = 3072.
    check(says("num_attention_heads", s.headCount) + " of " + says("qk_nope_head_dim", a.nopeDims) + ", " +
              says("qk_rope_head_dim", a.ropeDims) + " and " + says("v_head_dim", a.valueDims),
          double(s.headCount) * double(std::max(a.nopeDims + a.ropeDims, a.valueDims)));
    check(says("hidden_size", s.hiddenSize), double(s.hiddenSize));
    check(says("head_dim", s.headDim), double(s.headDim));
    for (const LayerShape& l : s.layers) {
        check(says("intermediate_size", l.intermediate), double(l.intermediate));
        // With a latent attention the heads' widths were checked above, and heads times head_dim
        // would not describe its tensors.
        if (a.kvRank == 0) {
            check(says("num_attention_heads", l.heads) + " of " + says("head_dim", s.headDim),
                  double(l.heads) * double(s.headDim));
            check(says("num_key_value_heads", l.kvHeads) + " of " + says("head_dim", s.headDim),
                  double(l.kvHeads) * double(s.headDim));
        }
        check(says("num_experts", l.experts), double(l.experts));
        check(says("conv_L_cache", l.convKernel), double(l.convKernel));
    }
    const Routing& r = s.routing;
    check(says("num_experts_per_tok", r.perToken), double(r.perToken));
    check(says("moe_intermediate_size", r.intermediate), double(r.intermediate));
    const StateSpace& m = s.stateSpace;
    check(says("mamba_d_conv", m.kernel), double(m.kernel));
    // The parts are summed because they must fit one axis together: 32 heads of 64, one group and
    // a state of 256 give 4096 + 512 + 32 = 4640.
    check(says("mamba_n_heads", m.heads) + ", " + says("mamba_d_head", m.headDim) + ", " + says("mamba_d_state", m.state) +
              " and " + says("mamba_n_groups", m.groups),
          double(m.heads) * double(m.headDim) * 2 + 2 * double(m.groups) * double(m.state) + double(m.heads));
    const AltUp& u = s.altUp;
    check(says("altup_num_inputs", u.inputs), double(u.inputs));
    check(says("laurel_rank", u.laurelRank), double(u.laurelRank));
    check(says("vocab_size_per_layer_input", u.perLayerVocab), double(u.perLayerVocab));
    // One axis has to hold the per-layer inputs of all layers side by side: 256 in 30 layers need
    // 7680.
    check(says("hidden_size_per_layer_input", u.perLayerHidden) + " in " + says("num_hidden_layers", s.layerCount),
          double(u.perLayerHidden) * double(s.layerCount));
}

} // namespace llm
