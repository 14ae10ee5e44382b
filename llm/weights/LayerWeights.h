#pragma once

#include "llm/kernels/Matrix.h"
#include "llm/weights/ModelShape.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llm {

class WeightStore;

// A norm's weight, and a layer norm's bias when the checkpoint has one. No weight: no such norm.
struct Norm {
    std::vector<float> weight; // (n), already (1 + w) for Gemma; ones when the family's norms are weightless
    std::vector<float> bias;   // (n) or empty
    float eps = 0;             // 0: the shape's
    bool present() const { return !weight.empty(); }
};

// out = norm(x) over `n` values in the shape's kind and eps; `weight` may hold several heads'
// weights, the one at `weightOffset` applies. out may be x.
void applyNorm(const ModelShape& shape, const Norm& norm, const float* x, float* out, int64_t n,
               int64_t weightOffset = 0);

// Rows of the q/k/v projection that land at `offset` of the queries, keys or values.
struct QkvPart {
    enum Target { Query, Key, Value } target;
    Matrix matrix;
    int64_t offset;
};

// A gated MLP (ungated when gate has no rows): the dense one of a layer, or one expert.
struct Mlp {
    Matrix gate, up;                     // (intermediate, hidden)
    std::vector<float> gateBias, upBias; // (intermediate) or empty
    Matrix down;                         // (hidden, intermediate)
    std::vector<float> downBias;         // (hidden) or empty
    Norm innerNorm;                      // (intermediate), of down's input, or absent
    float sparsity = 0;                  // the layer's (LayerShape::sparsity)

    size_t bytes() const;
};

// A Gemma 3n layer's alternating updates (ModelShape::altUp), LAuReL and per-layer input.
struct AltUpLayerWeights {
    Norm routerNorm;                       // (hidden)
    Matrix router;                         // (inputs, hidden): the modality router
    std::vector<float> prediction;         // (inputs², inputs), clipped
    std::vector<float> correction;         // (inputs, inputs), clipped
    std::vector<float> correctScale;       // (hidden) or empty
    Matrix laurelLeft, laurelRight;        // (rank, hidden), (hidden, rank)
    Norm laurelNorm;                       // (hidden)
    Matrix perLayerGate, perLayerOut;      // (perLayerHidden, hidden), (hidden, perLayerHidden)
    Norm perLayerNorm;                     // (hidden)
};

// A Mamba-2 mixer's weights; A = -exp(A_log) as the recurrence uses it.
struct StateSpaceWeights {
    Matrix in;                      // (projected, hidden)
    std::vector<float> convKernel;  // (convolved, kernel)
    std::vector<float> convBias;    // (convolved) or empty
    std::vector<float> dtBias, a, d; // (heads)
    Norm norm;                      // (inner) or absent
    Matrix out;                     // (hidden, inner)
};

// A latent attention's projections (ModelShape::LatentAttention), with kv_b_proj's rows for each
// head's keys and values as products of their own, both (heads * rows, cols) in float, one head's
// rows after another's:
//   keyAbsorb (heads * kvRank, nopeDims): a head's query (nope part) into the latent's space
//   valueUp (heads * valueDims, kvRank): the latent the head attended to into its values
struct LatentWeights {
    Matrix queryDown;             // (queryRank, hidden), or no rows
    Norm queryNorm;               // (queryRank), or absent
    Matrix query;                 // (heads * (nopeDims + ropeDims), queryRank or hidden)
    Matrix kvDown;                // (kvRank + ropeDims, hidden)
    Norm kvNorm;                  // (kvRank)
    Matrix keyAbsorb, valueUp;    // over `absorbed`
    std::vector<float> absorbed;  // keyAbsorb's values, then valueUp's
};

// One layer's weights, read in place from the mapped files where they are matrices.
struct LayerWeights {
    Norm inputNorm, postAttentionNorm, preFeedforwardNorm, postFeedforwardNorm;
    Norm queryNorm, keyNorm;               // (headDim), per head (heads, headDim), or whole (heads * headDim)
    Norm attendedNorm;                     // (heads * headDim), of the output projection's input, or absent
    std::vector<QkvPart> qkv;              // q, k and v, or the parts of one fused tensor
    LatentWeights latent;                  // a latent attention's, in q, k and v's place
    std::vector<float> queryBias;          // (heads * headDim) or empty
    std::vector<float> keyBias, valueBias; // (kvHeads * headDim) or empty
    Matrix output;                         // (hidden, heads * headDim), or the convolution's (hidden, hidden)
    Matrix convIn;                         // (3 * hidden, hidden): B, C and x of a short convolution, or no rows
    std::vector<float> convKernel;         // (hidden, kernel) or empty
    std::vector<float> outputBias;         // (hidden) or empty
    std::vector<float> sinks;              // (heads) or empty: the attention's sink logits
    Mlp mlp;                               // beside routed experts the shared experts' (no rows: none)
    Matrix router;                         // (experts, hidden) or no rows
    std::vector<float> routerBias;         // (experts) or empty
    std::vector<float> expertBias;         // (experts) or empty: added to the scores that choose
    std::vector<Mlp> experts;              // (experts) or empty
    std::vector<float> keyConvolution, valueConvolution; // (kvHeads, 2: predecessor, own) or empty
    StateSpaceWeights stateSpace;          // no rows unless the layer has a Mamba-2 mixer
    Norm valueNorm;                        // (headDim) of ones, or absent
    AltUpLayerWeights altUp;               // no rows unless the shape has alternating updates

    // Read by one token's step, which runs `activeExperts` of the experts.
    size_t bytes(int64_t activeExperts) const;
    // Every matrix, for packing.
    std::vector<Matrix*> matrices();
};

// A norm under `name` ("<name>.weight", and ".bias" when the shape's norms have one); an empty name:
// no norm. Throws llm::Error naming the tensor at fault.
Norm loadNorm(const WeightStore& store, const ModelShape& shape, const std::string& name,
              const std::vector<int64_t>& tensorShape);

// A latent attention's weights of the layer under `base` (kv_b_proj's parts made into keyAbsorb and
// valueUp). Throws llm::Error naming the tensor at fault.
void bindLatentAttention(const WeightStore& store, const ModelShape& shape, const LayerShape& layer,
                         const std::string& base, LatentWeights& weights);

// Binds layer `index` as the shape names and sizes it. Throws llm::Error naming the tensor at fault.
LayerWeights bindLayer(const WeightStore& store, const ModelShape& shape, int64_t index);

} // namespace llm
