/*
 * Gathers the tensors of one layer from the weight store into a LayerWeights. bindLayer() derives
 * the name prefix from the layer's index and lets the model's and the layer's shape decide which
 * binders run; parts that a layer does not have keep their empty defaults. Tensors that hold
 * several projections in one are split into row ranges, with their biases split alongside.
 * matrices() and bytes() later walk the bound matrices, so a new matrix field has to be added to
 * both. applyNorm() is the counterpart of loadNorm() at run time.
 */
#include "llm/weights/LayerWeights.h"

#include "llm/kernels/VectorKernels.h"
#include "llm/weights/MatrixLoading.h"
#include "llm/weights/WeightStore.h"

#include <algorithm>
#include <cmath>

namespace llm {

// Normalises `n` values of `x` into `out`. `weightOffset` selects a stretch of a longer weight,
// such as one head's row: head 3 with 64 values per head starts at 192. The caller must keep
// weightOffset + n within the weight.
void applyNorm(const ModelShape& shape, const Norm& norm, const float* x, float* out, int64_t n, int64_t weightOffset) {
    const float* weight = norm.weight.data() + weightOffset;
    if (shape.norm == NormKind::Rms) {
        // A norm's own eps, when positive, takes precedence over the model's.
        rmsNorm(x, weight, n, norm.eps > 0 ? norm.eps : shape.normEps, out);
        return;
    }
    // A layer norm built from the RMS norm: subtract the mean, then normalise. The sum is kept in
    // double to limit rounding over long vectors. For {1, 3} the mean is 2, the centred values are
    // {-1, 1} and their RMS is 1.
    double mean = 0;
    for (int64_t i = 0; i < n; ++i)
        mean += x[i];
    mean /= double(n);
    for (int64_t i = 0; i < n; ++i)
        out[i] = float(double(x[i]) - mean);
    // The RMS of the centred values is the standard deviation.
    rmsNorm(out, weight, n, shape.normEps, out);
    if (!norm.bias.empty())
        for (int64_t i = 0; i < n; ++i)
            out[i] += norm.bias[size_t(weightOffset + i)];
}

Norm loadNorm(const WeightStore& store, const ModelShape& shape, const std::string& name,
              const std::vector<int64_t>& tensorShape) {
    Norm norm;
    // No name means the model has no such norm; the empty weight marks that for later code.
    if (name.empty())
        return norm;
    // A norm without stored weights gets ones, so applyNorm() needs no separate case. A shape of
    // {4, 64} gives 256 of them.
    if (!shape.normWeights) {
        int64_t size = 1;
        for (int64_t extent : tensorShape)
            size *= extent;
        norm.weight.assign(size_t(size), 1.0f);
        return norm;
    }
    norm.weight = loadTensor(store, name + ".weight", tensorShape);
    // These models store the weight's distance from one, so a stored 0 means a scale of 1. Adding
    // it here keeps applyNorm() the same for all models.
    if (shape.normAddsOne)
        for (float& w : norm.weight)
            w += 1.0f;
    if (shape.normBias)
        norm.bias = loadTensor(store, name + ".bias", tensorShape);
    return norm;
}

namespace {

// The queries', keys' and values' projections (and norms and biases) and the output projection.
void bindAttention(const WeightStore& store, const ModelShape& shape, const LayerShape& l, const std::string& base,
                   LayerWeights& w) {
    const LayerNames& names = shape.names.layer;
    const int64_t hidden = shape.hiddenSize;
    const int64_t headDim = shape.headDim;
    const int64_t qDim = l.heads * headDim;
    const int64_t kvDim = l.kvHeads * headDim;
    const auto norm = [&](const std::string& name, const std::vector<int64_t>& size) {
        // An empty name must stay empty: with the prefix added, loadNorm() would look for a tensor
        // instead of returning no norm.
        return loadNorm(store, shape, name.empty() ? name : base + name, size);
    };
    const auto bias = [&](bool present, const std::string& name, int64_t size) {
        return present ? loadVector(store, base + name + ".bias", size) : std::vector<float>{};
    };
    // The cases differ in how far one weight reaches: one head's length used for all heads, a row
    // for each head (picked through applyNorm()'s weightOffset), or the full width of all heads
    // together. Keys are sized by kvHeads, which may be fewer than the query heads.
    switch (shape.qkNorm) {
    case QkNorm::None:
        break;
    case QkNorm::Shared:
        w.queryNorm = norm(names.queryNorm, {headDim});
        w.keyNorm = norm(names.keyNorm, {headDim});
        break;
    case QkNorm::PerHead:
        w.queryNorm = norm(names.queryNorm, {l.heads, headDim});
        w.keyNorm = norm(names.keyNorm, {l.kvHeads, headDim});
        break;
    case QkNorm::Whole:
        w.queryNorm = norm(names.queryNorm, {qDim});
        w.keyNorm = norm(names.keyNorm, {kvDim});
        break;
    }

    if (l.cacheLayer >= 0) {
        // Another layer's keys and values: only the queries are projected.
        w.qkv = {{QkvPart::Query, bindMatrix(store, base + names.query, qDim, hidden), 0}};
    } else if (names.fusedQkv.empty()) {
        // The last member of each part is the place in the target where its rows' output starts.
        // Separate matrices cover their whole target, hence 0.
        w.qkv = {{QkvPart::Query, bindMatrix(store, base + names.query, qDim, hidden), 0},
                 {QkvPart::Key, bindMatrix(store, base + names.key, kvDim, hidden), 0},
                 {QkvPart::Value, bindMatrix(store, base + names.value, kvDim, hidden), 0}};
        w.queryBias = bias(shape.attentionBias, names.query, qDim);
        w.keyBias = bias(shape.attentionBias, names.key, kvDim);
        w.valueBias = bias(shape.attentionBias, names.value, kvDim);
    } else {
        // With 32 heads, 8 key and value heads and headDim 128, this has 4096 + 2 * 1024 = 6144
        // rows.
        const Matrix fused = bindMatrix(store, base + names.fusedQkv, qDim + 2 * kvDim, hidden);
        const std::vector<float> fusedBias = bias(shape.attentionBias, names.fusedQkv, qDim + 2 * kvDim);
        // Takes `rows` rows from `first` in the fused matrix as the piece of `target` that starts
        // at `offset`, and moves the matching bias values to the same place.
        const auto part = [&](QkvPart::Target target, int64_t first, int64_t rows, int64_t offset) {
            w.qkv.push_back({target, fused.rowRange(first, rows), offset});
            if (fusedBias.empty())
                return;
            std::vector<float>& to = target == QkvPart::Query ? w.queryBias
                                     : target == QkvPart::Key ? w.keyBias
                                                              : w.valueBias;
            // Sized for the whole target, not the piece: in the grouped layout this runs once per
            // group, and later calls leave the length and the values already copied as they are.
            to.resize(size_t(target == QkvPart::Query ? qDim : kvDim));
            std::copy_n(fusedBias.begin() + first, rows, to.begin() + offset);
        };
        if (shape.qkvLayout == QkvLayout::Stacked) {
            part(QkvPart::Query, 0, qDim, 0);
            part(QkvPart::Key, qDim, kvDim, 0);
            part(QkvPart::Value, qDim + kvDim, kvDim, 0);
        } else {
            // Each key and value head is stored after the query heads it serves, so heads must be
            // a multiple of kvHeads, and kvHeads at least 1. With 8 heads, 2 kvHeads and headDim
            // 64, a group has 4 query heads and a block (4 + 2) * 64 = 384 rows. For g = 1, rows
            // 384 to 639 are queries for offset 256, 640 to 703 keys and 704 to 767 values, both
            // for offset 64.
            const int64_t group = l.heads / l.kvHeads;
            for (int64_t g = 0; g < l.kvHeads; ++g) {
                const int64_t first = g * (group + 2) * headDim;
                part(QkvPart::Query, first, group * headDim, g * group * headDim);
                part(QkvPart::Key, first + group * headDim, headDim, g * headDim);
                part(QkvPart::Value, first + (group + 1) * headDim, headDim, g * headDim);
            }
        }
    }
    // Nothing is read from the store for this norm: weights of one leave only the division by the
    // RMS.
    if (shape.valueNorm)
        w.valueNorm.weight.assign(size_t(headDim), 1.0f);
    w.output = bindMatrix(store, base + names.output, hidden, qDim);
    w.outputBias = bias(shape.outputBias, names.output, hidden);
    if (!names.sinks.empty())
        w.sinks = loadVector(store, base + names.sinks, l.heads);
}

// A short convolution: in_proj's three parts B, C and x, the depthwise kernel (as MLX stores it,
// (hidden, kernel, 1)) and out_proj.
void bindShortConv(const WeightStore& store, const ModelShape& shape, const LayerShape& l, const std::string& base,
                   LayerWeights& w) {
    const LayerNames& names = shape.names.layer;
    const int64_t hidden = shape.hiddenSize;
    w.convIn = bindMatrix(store, base + names.convIn, 3 * hidden, hidden);
    w.convKernel = loadTensor(store, base + names.convKernel + ".weight", {hidden, l.convKernel, 1});
    // Kept in the same field as an attention layer's output projection, so bytes() and matrices()
    // cover both kinds of layer.
    w.output = bindMatrix(store, base + names.convOut, hidden, hidden);
}

// A Mamba-2 mixer: in_proj, the depthwise kernel as MLX stores it ((convolved, kernel, 1)) and its
// bias, dt_bias, A_log, D, the gated norm and out_proj.
void bindStateSpace(const WeightStore& store, const ModelShape& shape, const std::string& base, LayerWeights& w) {
    const StateSpace& m = shape.stateSpace;
    const std::string prefix = base + shape.names.layer.stateSpace;
    StateSpaceWeights& s = w.stateSpace;
    s.in = bindMatrix(store, prefix + "in_proj", m.projected(), shape.hiddenSize);
    s.convKernel = loadTensor(store, prefix + "conv1d.weight", {m.convolved(), m.kernel, 1});
    if (m.convBias)
        s.convBias = loadVector(store, prefix + "conv1d.bias", m.convolved());
    s.dtBias = loadVector(store, prefix + "dt_bias", m.heads);
    s.a = loadVector(store, prefix + "A_log", m.heads);
    // The file holds logarithms; the negated exponential is below zero whatever was stored, so the
    // state decays. A stored 0 becomes -1. Doing this at load spares the exponential at each step.
    for (float& a : s.a)
        a = -std::exp(a);
    s.d = loadVector(store, prefix + "D", m.heads);
    if (m.normGroups > 0)
        s.norm = loadNorm(store, shape, prefix + "norm", {m.inner()});
    s.out = bindMatrix(store, prefix + "out_proj", shape.hiddenSize, m.inner());
}

// The router and the experts' stacked matrices, each expert a row range of them.
void bindExperts(const WeightStore& store, const ModelShape& shape, const LayerShape& l, const std::string& base,
                 LayerWeights& w) {
    const LayerNames& names = shape.names.layer;
    const int64_t hidden = shape.hiddenSize;
    const int64_t inter = shape.routing.intermediate;
    w.router = bindMatrix(store, base + names.router, l.experts, hidden);
    if (shape.routing.routerBias)
        w.routerBias = loadVector(store, base + names.router + ".bias", l.experts);
    // This name is used as it stands, unlike the router's bias, which gets a ".bias" suffix.
    if (shape.routing.expertBias)
        w.expertBias = loadVector(store, base + names.expertBias, l.experts);
    const std::string stack = base + names.experts;
    // The last argument is the number of experts stacked in the tensor. The result is addressed as
    // one tall matrix in which expert e starts at row e times the rows of one expert.
    const Matrix gate = bindMatrix(store, stack + "gate_proj", inter, hidden, l.experts);
    const Matrix up = bindMatrix(store, stack + "up_proj", inter, hidden, l.experts);
    const Matrix down = bindMatrix(store, stack + "down_proj", hidden, inter, l.experts);
    // Biases stacked like the matrices, (experts, rows), when the family's MLPs have them.
    const auto biases = [&](const char* name, int64_t rows) {
        return shape.mlpBias ? loadTensor(store, stack + name + ".bias", {l.experts, rows}) : std::vector<float>{};
    };
    const std::vector<float> gateBias = biases("gate_proj", inter), upBias = biases("up_proj", inter),
                             downBias = biases("down_proj", hidden);
    // Cuts out one expert's values; an empty vector, meaning no biases, is passed on empty.
    const auto part = [](const std::vector<float>& all, int64_t e, int64_t rows) {
        return all.empty() ? all : std::vector<float>(all.begin() + e * rows, all.begin() + (e + 1) * rows);
    };
    // Gate and up have `inter` rows per expert but down has `hidden`, so their offsets differ.
    // With inter 512 and hidden 2048, expert 3 has gate rows 1536 to 2047 and down rows 6144 to
    // 8191.
    for (int64_t e = 0; e < l.experts; ++e)
        w.experts.push_back({.gate = gate.rowRange(e * inter, inter), .up = up.rowRange(e * inter, inter),
                             .gateBias = part(gateBias, e, inter), .upBias = part(upBias, e, inter),
                             .down = down.rowRange(e * hidden, hidden), .downBias = part(downBias, e, hidden)});
}

// Gemma 3n's per-layer parts, under altup., laurel. and the per-layer input's names.
void bindAltUp(const WeightStore& store, const ModelShape& shape, const std::string& base, LayerWeights& w) {
    const AltUp& a = shape.altUp;
    const int64_t hidden = shape.hiddenSize;
    AltUpLayerWeights& u = w.altUp;
    const auto norm = [&](const char* name) { return loadNorm(store, shape, base + name, {hidden}); };
    // Limits the coefficients once at load, so the forward pass need not. A coefClip of 0 means no
    // limit; with 120, a stored -130 becomes -120. The names passed in already include ".weight".
    const auto clipped = [&](const char* name, int64_t rows) {
        std::vector<float> values = loadTensor(store, base + name, {rows, a.inputs});
        if (a.coefClip > 0)
            for (float& v : values)
                v = std::clamp(v, -a.coefClip, a.coefClip);
        return values;
    };
    u.routerNorm = norm("altup.router_norm");
    u.router = bindMatrix(store, base + "altup.modality_router", a.inputs, hidden);
    // One row of coefficients for each pair of inputs: with 4 inputs the prediction is 16 by 4,
    // the correction below 4 by 4.
    u.prediction = clipped("altup.prediction_coefs.weight", a.inputs * a.inputs);
    u.correction = clipped("altup.correction_coefs.weight", a.inputs);
    if (a.correctScale)
        u.correctScale = loadVector(store, base + "altup.correct_output_scale", hidden);
    // A low-rank pair: left narrows hidden to laurelRank and right widens it back.
    u.laurelLeft = bindMatrix(store, base + "laurel.linear_left", a.laurelRank, hidden);
    u.laurelRight = bindMatrix(store, base + "laurel.linear_right", hidden, a.laurelRank);
    u.laurelNorm = norm("laurel.post_laurel_norm");
    u.perLayerGate = bindMatrix(store, base + "per_layer_input_gate", a.perLayerHidden, hidden);
    u.perLayerOut = bindMatrix(store, base + "per_layer_projection", hidden, a.perLayerHidden);
    u.perLayerNorm = norm("post_per_layer_input_norm");
}

} // namespace

// Binds layer `index`, which must be within shape.layers. Every tensor name starts with the
// model's layer prefix, the index and a dot.
LayerWeights bindLayer(const WeightStore& store, const ModelShape& shape, int64_t index) {
    const LayerShape& l = shape.layers[size_t(index)];
    const LayerNames& names = shape.names.layer;
    const std::string base = shape.names.layers + std::to_string(index) + ".";
    const int64_t hidden = shape.hiddenSize;
    const auto norm = [&](const std::string& name, const std::vector<int64_t>& size) {
        return loadNorm(store, shape, name.empty() ? name : base + name, size);
    };
    const auto bias = [&](bool present, const std::string& name, int64_t size) {
        return present ? loadVector(store, base + name + ".bias", size) : std::vector<float>{};
    };

    LayerWeights w;
    w.inputNorm = norm(names.inputNorm, {hidden});
    w.postAttentionNorm = norm(names.postAttentionNorm, {hidden});
    w.preFeedforwardNorm = norm(names.preFeedforwardNorm, {hidden});
    w.postFeedforwardNorm = norm(names.postFeedforwardNorm, {hidden});
    // The state space and the per-layer parts are independent of the choice below: a layer can
    // have them as well as attention.
    if (l.stateSpace)
        bindStateSpace(store, shape, base, w);
    if (shape.altUp.inputs > 0)
        bindAltUp(store, shape, base, w);
    // At most one of these runs, and the order decides: a convolution layer gets no attention even
    // if its heads are set, and latent attention takes precedence over the plain kind.
    if (l.convKernel > 0) {
        bindShortConv(store, shape, l, base, w);
    } else if (shape.latent.kvRank > 0) {
        bindLatentAttention(store, shape, l, base, w.latent);
        // Latent attention has its own width per value head, so the input width here uses
        // valueDims, not headDim.
        w.output = bindMatrix(store, base + names.output, hidden, l.heads * shape.latent.valueDims);
    } else if (l.heads > 0) {
        bindAttention(store, shape, l, base, w);
    }

    if (l.experts > 0) {
        bindExperts(store, shape, l, base, w);
        // A routed layer without a shared MLP ends here with w.mlp at its defaults; the steps
        // below run for layers with a dense or shared MLP.
        if (!l.sharedMlp)
            return w;
    }
    // A routed layer's shared MLP may sit under names of its own.
    LayerNames mlpNames = names;
    if (l.experts > 0 && !names.sharedExperts.empty())
        mlpUnder(mlpNames, names.sharedExperts);
    const int64_t inter = l.intermediate;
    Mlp& m = w.mlp;
    // One matrix with the gate's rows first and the up projection's after them: with inter 8192,
    // rows 0 to 8191 and 8192 to 16383. The bias is halved the same way.
    if (!mlpNames.fusedGateUp.empty()) {
        const Matrix fused = bindMatrix(store, base + mlpNames.fusedGateUp, 2 * inter, hidden);
        m.gate = fused.rowRange(0, inter);
        m.up = fused.rowRange(inter, inter);
        if (shape.mlpBias) {
            const std::vector<float> fusedBias = bias(true, mlpNames.fusedGateUp, 2 * inter);
            m.gateBias.assign(fusedBias.begin(), fusedBias.begin() + inter);
            m.upBias.assign(fusedBias.begin() + inter, fusedBias.end());
        }
    } else {
        // An MLP without a gate has no name for it, and m.gate stays empty.
        if (!mlpNames.gate.empty()) {
            m.gate = bindMatrix(store, base + mlpNames.gate, inter, hidden);
            m.gateBias = bias(shape.mlpBias, mlpNames.gate, inter);
        }
        m.up = bindMatrix(store, base + mlpNames.up, inter, hidden);
        m.upBias = bias(shape.mlpBias, mlpNames.up, inter);
    }
    m.down = bindMatrix(store, base + mlpNames.down, hidden, inter);
    m.downBias = bias(shape.mlpBias, mlpNames.down, hidden);
    m.innerNorm = norm(mlpNames.mlpInnerNorm, {inter});
    m.sparsity = l.sparsity;
    w.attendedNorm = norm(names.attentionOutputNorm, {l.heads * shape.headDim});
    // These files give the scale as a divisor, so 4 becomes 0.25 and later code can multiply. It
    // must run once, after the matrices are bound: a second pass would undo it.
    if (shape.ternaryScalesDivide)
        for (Matrix* matrix : w.matrices())
            if (matrix->ternary())
                matrix->scale = 1 / matrix->scale;
    // The key's name decides for both tensors. Each holds two values per key and value head.
    if (!names.keyConvolution.empty()) {
        w.keyConvolution = loadTensor(store, base + names.keyConvolution, {1, 1, l.kvHeads, 1, 2});
        w.valueConvolution = loadTensor(store, base + names.valueConvolution, {1, 1, l.kvHeads, 1, 2});
    }
    return w;
}

size_t Mlp::bytes() const { return gate.bytes() + up.bytes() + down.bytes(); }

// Adds up matrices only; norms, biases and convolution kernels are left out. Experts count as
// `activeExperts` times the first one, which works because all have the same shape: 2 active of 8
// add two experts' bytes, not eight.
size_t LayerWeights::bytes(int64_t activeExperts) const {
    size_t total = output.bytes() + convIn.bytes() + mlp.bytes() + router.bytes() + stateSpace.in.bytes() +
                   stateSpace.out.bytes();
    for (const Matrix* m : {&latent.queryDown, &latent.query, &latent.kvDown, &latent.keyAbsorb, &latent.valueUp,
                            &altUp.router, &altUp.laurelLeft, &altUp.laurelRight, &altUp.perLayerGate, &altUp.perLayerOut})
        total += m->bytes();
    for (const QkvPart& part : qkv)
        total += part.matrix.bytes();
    if (!experts.empty())
        total += size_t(activeExperts) * experts.front().bytes();
    return total;
}

// The pointers lead into this object, so they hold only while it stays in place and `qkv` and
// `experts` are not resized. Parts the layer lacks have no rows and are dropped, so callers meet
// bound matrices only.
std::vector<Matrix*> LayerWeights::matrices() {
    std::vector<Matrix*> all;
    for (QkvPart& part : qkv)
        all.push_back(&part.matrix);
    for (Matrix* m : {&output, &convIn, &mlp.gate, &mlp.up, &mlp.down, &router, &stateSpace.in, &stateSpace.out,
                      &latent.queryDown, &latent.query, &latent.kvDown, &latent.keyAbsorb, &latent.valueUp,
                      &altUp.router, &altUp.laurelLeft, &altUp.laurelRight, &altUp.perLayerGate, &altUp.perLayerOut})
        all.push_back(m);
    for (Mlp& expert : experts)
        for (Matrix* m : {&expert.gate, &expert.up, &expert.down})
            all.push_back(m);
    std::erase_if(all, [](const Matrix* m) { return m->rows == 0; });
    return all;
}

} // namespace llm
