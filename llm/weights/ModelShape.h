#pragma once

#include "llm/kernels/Activation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llm {

class ConfigReader;
struct LayerStep;

// Layer norms remove the mean first (and add a bias when the checkpoint has one).
enum class NormKind { Rms, Layer };
// The norm over queries and keys before RoPE: each head's with one weight for all (Qwen 3) or a
// weight of its own (Cohere), or all heads' at once (OLMo 2).
enum class QkNorm { None, Shared, PerHead, Whole };
// How a fused q/k/v tensor orders its rows: all queries, keys, values (Phi-3), or per key/value
// head its group of queries, then its key, then its value (InternLM2).
enum class QkvLayout { Stacked, Grouped };

// A rotary table: the inverse frequencies of each head's first 2 * frequencies.size() dims (the
// rest pass unrotated), turned as two halves (HF's layout) or as neighbouring pairs (mlx's
// "traditional"), with the rotated dims multiplied by `scale` (long RoPE's attention factor).
struct Rope {
    std::vector<float> frequencies;
    bool interleaved = false;
    float scale = 1;
};

// One layer's attention and MLP widths, its rotary table and how far back it looks.
struct LayerShape {
    int rope = 0;   // index into ModelShape::ropes; -1: no rotary embedding
    int window = 0; // keys within this many positions, the query's own included; 0: all
    int64_t heads = 0;
    int64_t kvHeads = 0;
    int64_t intermediate = 0;
    int64_t experts = 0;    // > 0: the MLP is this many routed experts (ModelShape::routing)
    int64_t convKernel = 0; // > 0: a short convolution over this many positions takes attention's place
    bool stateSpace = false; // a Mamba-2 mixer (ModelShape::stateSpace) before or beside the attention, if any
    bool sharedMlp = false;  // the dense MLP runs beside the routed experts
    int cacheLayer = -1;     // >= 0: attends over the keys and values that layer wrote, and writes none
    float sparsity = 0;      // > 0: the MLP's gate keeps only values above this quantile of a normal fit to its row
};

// Where the checkpoint keeps each tensor of a layer, relative to "<layers>N."; an empty norm
// name: the family has no such norm. A fused name replaces the separate ones.
struct LayerNames {
    std::string inputNorm = "input_layernorm";
    std::string postAttentionNorm;
    std::string preFeedforwardNorm = "post_attention_layernorm";
    std::string postFeedforwardNorm;
    std::string query = "self_attn.q_proj", key = "self_attn.k_proj", value = "self_attn.v_proj";
    std::string fusedQkv;
    std::string output = "self_attn.o_proj";
    std::string queryNorm = "self_attn.q_norm", keyNorm = "self_attn.k_norm";
    std::string gate = "mlp.gate_proj"; // empty: an ungated MLP, activation(up) then down
    std::string up = "mlp.up_proj";
    std::string fusedGateUp; // gate rows, then up rows
    std::string down = "mlp.down_proj";
    std::string convIn = "conv.in_proj", convKernel = "conv.conv", convOut = "conv.out_proj";
    std::string stateSpace = "mamba."; // in_proj, conv1d, dt_bias, A_log, D, norm, out_proj
    std::string router = "mlp.gate";
    std::string sinks; // per query head, a logit that joins each softmax and weighs no value; empty: none
    std::string expertBias = "mlp.expert_bias";
    std::string experts = "mlp.switch_mlp."; // gate_proj, up_proj and down_proj stacked (experts, rows, cols)
    // A routed layer's shared MLP: the prefix of its gate_proj, up_proj and down_proj; empty: gate, up, down.
    std::string sharedExperts;
    // Per key/value head, the weights of each position's and its predecessor's keys (and values)
    // in a convolution over positions; empty: none.
    std::string keyConvolution, valueConvolution;
    // Norms of the attention's output before its projection, and of the MLP's activations before
    // down (BitNet's sub-norms); empty: none.
    std::string attentionOutputNorm, mlpInnerNorm;
};

struct WeightNames {
    std::string embedding = "model.embed_tokens";
    std::string layers = "model.layers.";
    std::string finalNorm = "model.norm";
    std::string lmHead = "lm_head";
    LayerNames layer;
    // Some conversions keep the names above that start with `prefix` under `alternativePrefix`
    // instead (mlx-vlm's layout beside mlx-lm's); used when the embedding is not under the first.
    std::string prefix, alternativePrefix;
};

// How a token scores the experts: softmax over the router's logits, a sigmoid of each, or PhiMoE's
// sparse mixer (each pick's weight its softmax among the experts within the jitter band of it).
enum class RouterScore { Softmax, Sigmoid, SparseMixer };

// How a token picks its experts: the `perToken` best by score (plus the layer's expert bias when it
// has one) among the `groupsKept` of `groups` equal groups of experts whose two best choosing
// scores sum highest (the others' choosing scores set to 0), their scores as weights, renormalised
// to sum to 1 when `normalize` (their sum plus normalizeEpsilon), times `scale`.
struct Routing {
    int64_t perToken = 0;
    int64_t groups = 1;
    int64_t groupsKept = 1;
    int64_t intermediate = 0; // each expert's
    RouterScore score = RouterScore::Softmax;
    float jitter = 0; // the sparse mixer's band: 2 * jitter of relative distance from the best
    bool expertBias = false;
    bool routerBias = false; // the router's logits carry a bias
    bool normalize = false;
    float normalizeEpsilon = 0;
    float scale = 1;
};

// A Mamba-2 mixer's sizes: in_proj makes the gate z (inner), x, B and C (inner + 2 * groups * state,
// convolved over `kernel` positions) and each head's dt; heads of headDim over `groups` shared B and C.
// dt = clip(softplus(dt + dt_bias), dtMin, dtMax). The output y * silu(z) is RMS-normed in
// normGroups groups (0: no norm), before the gate when normBeforeGate.
// Gemma 3n's alternating updates: the residual stream as `inputs` streams per token, the layers
// computing only stream `active` and predicting and correcting the others (coefficients clipped to
// ±coefClip), and per-layer inputs of `perLayerHidden` from their own embedding (the first
// `perLayerVocab` tokens) and a projection of the token's embedding. inputs 0: none.
struct AltUp {
    int64_t inputs = 0;
    int64_t active = 0;
    float coefClip = 0; // 0: unclipped
    bool correctScale = false; // the active stream's output scaled by correct_output_scale
    int64_t perLayerHidden = 0;
    int64_t perLayerVocab = 0;
    int64_t laurelRank = 0;
};

struct StateSpace {
    int64_t heads = 0, headDim = 0, state = 0, groups = 1, kernel = 0;
    bool convBias = false;
    float dtMin = 0, dtMax = 0;
    int64_t normGroups = 0;
    bool normBeforeGate = false;

    int64_t inner() const { return heads * headDim; }
    int64_t convolved() const { return inner() + 2 * groups * state; }
    int64_t projected() const { return inner() + convolved() + heads; }
};

// Multi-head latent attention (DeepSeek's): queries from hidden (or through a compressed rank of
// `queryRank` and its norm), each head's `nopeDims` plus `ropeDims`; keys and values from one
// latent of `kvRank` (normed) and a rotary key of `ropeDims` shared by all heads, which is all the
// cache holds; each head's keys (nopeDims) and values (valueDims) are the latent times its rows of
// kv_b_proj, folded into the queries and the attention's output instead of expanded.
struct LatentAttention {
    int64_t queryRank = 0; // 0: one query projection
    int64_t kvRank = 0;    // 0: not latent attention
    int64_t nopeDims = 0;
    int64_t ropeDims = 0;
    int64_t valueDims = 0;
};

// One layer's step of the decoder: a family's block, built from the operations of LayerStep.
using BlockFunction = void (*)(const LayerStep& step);
void sequentialBlock(const LayerStep& step);

// Everything that tells one family's decoder from another's, filled by the family's configure
// step from config.json. The decoder reads only this.
struct ModelShape {
    std::string modelType;
    int64_t hiddenSize = 0;
    int64_t intermediateSize = 0; // the widest layer's
    int64_t layerCount = 0;
    int64_t headCount = 0;        // the most of any layer
    int64_t kvHeadCount = 0;      // the most of any layer
    int64_t headDim = 0;          // latent attention: the cached latent and rotary key, kvRank + ropeDims
    int64_t maxPositions = 0;
    BlockFunction block = sequentialBlock;
    NormKind norm = NormKind::Rms;
    bool normBias = false;      // layer norms carry a bias
    float normEps = 1e-6f;
    bool normAddsOne = false;   // weight is (1 + w), as Gemma stores it
    bool normWeights = true;    // false: every norm is weightless (nanochat)
    float embedScale = 1.0f;    // embeddings are multiplied by this
    bool embedNorm = false;     // and then normed
    Activation activation = Activation::Silu;
    float activationLimit = 0;  // ClampedSwiglu's clamp
    QkNorm qkNorm = QkNorm::None;
    QkvLayout qkvLayout = QkvLayout::Stacked;
    bool attentionBias = false; // q, k and v projections carry biases
    bool outputBias = false;    // the attention's output projection does
    bool mlpBias = false;       // every MLP projection does
    bool lmHeadBias = false;
    float attentionScale = 0;   // scores are multiplied by this
    float attentionSoftcap = 0; // 0: none; else scores = cap * tanh(scores / cap)
    float residualScale = 1;    // each branch is multiplied by this before the residual add
    float logitScale = 1;       // logits are multiplied by this
    float finalSoftcap = 0;     // then softcapped like the scores
    bool lmHeadNormalized = false; // logits divided by the norms of lm_head's rows (a dense lm_head)
    bool tiedEmbeddings = false;
    bool ternaryScalesDivide = false; // ternary matrices' weight_scale divides their products
    WeightNames names;
    std::vector<Rope> ropes;
    std::vector<LayerShape> layers; // (layerCount)
    Routing routing;
    StateSpace stateSpace;
    LatentAttention latent;
    AltUp altUp;
    bool valueNorm = false;     // values are RMS-normed per head, without a weight
    std::vector<int32_t> endTokens;
};

// The fields every family of the llama line shares, with their published defaults; one global
// RoPE table (of partial_rotary_factor of each head) for every layer, every layer as wide as the
// config says. Throws llm::Error naming a
// missing field.
void readDecoderFields(ModelShape& spec, const ConfigReader& config);

// What later families of the llama line read of biases and tying: attention_bias (q, k, v and o),
// mlp_bias, and embeddings tied unless tie_word_embeddings unties them.
void readBiasesAndTying(ModelShape& spec, const ConfigReader& config);

// RMS norms after the attention and MLP branches (post_attention_layernorm,
// post_feedforward_layernorm); with `alsoBefore`, input_layernorm and pre_feedforward_layernorm
// before them too, else none before.
void normsAfterBranches(LayerNames& names, bool alsoBefore);

// The MLP's gate_proj, up_proj and down_proj under `prefix` in place of mlp.
void mlpUnder(LayerNames& names, const std::string& prefix);

// The rotary table of `dims` dims of base `base`, adjusted by the config's rope_scaling object when
// `scaled` (absent or null: none; "linear", "default", "llama3", "longrope" (or "su"), "yarn" and
// "dynamic" are understood, dynamic NTK only changing positions past max_position_embeddings,
// which the runtime keeps unscaled; anything else is an error naming it).
Rope rope(double base, int64_t dims, const ConfigReader& config, bool scaled = true);

// DeepSeek's softmax scale factor under YaRN: the square of its mscale of mscale_all_dim (1 when
// rope_scaling or that field is absent).
double yarnAttentionScale(const ConfigReader& config);

// The config's activation under `key` ("silu", the tanh GELUs or "relu2"); an error names others.
Activation readActivation(const ConfigReader& config, const std::string& key, Activation fallback);

// The rotated dims of a head under partial_rotary_factor `factor`; an error names the field when
// they are not a positive even number.
int64_t rotaryDims(int64_t headDim, double factor, const ConfigReader& config);

// Whether a layer attends within a sliding window: as layer_types names it, or else by
// sliding_window_pattern, a count (every count-th layer is global) or a string of L (local) and G
// (global) repeated over the layers, the last layer global.
bool slidingLayer(const ConfigReader& config, int64_t layer);

} // namespace llm
