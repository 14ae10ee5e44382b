#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace llm {

class ConfigReader;

enum class Activation { Silu, GeluTanh };

// One layer's attention: which rotary table and how far back it looks.
struct LayerAttention {
    int rope = 0;   // index into ModelShape::ropes
    int window = 0; // keys within this many positions, the query's own included; 0: all
};

// Where the checkpoint keeps each norm of a block, relative to "<prefix>layers.N.".
// Empty: the family has no such norm.
struct NormNames {
    std::string input = "input_layernorm";
    std::string postAttention;
    std::string preFeedforward = "post_attention_layernorm";
    std::string postFeedforward;
};

// Everything that tells one family's decoder from another's, filled by the family's configure
// step from config.json. The decoder loop reads only this.
struct ModelShape {
    std::string modelType;
    int64_t hiddenSize = 0;
    int64_t intermediateSize = 0;
    int64_t layerCount = 0;
    int64_t headCount = 0;
    int64_t kvHeadCount = 0;
    int64_t headDim = 0;
    int64_t maxPositions = 0;
    float normEps = 1e-6f;
    bool normAddsOne = false;  // weight is (1 + w), as Gemma stores it
    float embedScale = 1.0f;   // embeddings are multiplied by this
    Activation activation = Activation::Silu;
    bool qkNorm = false;       // RMS norm of each query and key head before RoPE
    bool attentionBias = false; // q, k, v projections carry biases
    float attentionScale = 0;  // scores are multiplied by this
    float attentionSoftcap = 0; // 0: none; else scores = cap * tanh(scores / cap)
    float finalSoftcap = 0;     // the same for the logits
    bool tiedEmbeddings = false;
    std::string prefix = "model."; // of embed_tokens, layers and norm
    std::string lmHead = "lm_head";
    NormNames norms;
    std::vector<std::vector<float>> ropes; // inverse frequencies, (headDim / 2) each
    std::vector<LayerAttention> layers;    // (layerCount)
    std::vector<int32_t> endTokens;
};

// The fields every family of the llama line shares, with their published defaults; one global
// RoPE table for every layer. Throws llm::Error naming a missing field.
void readDecoderFields(ModelShape& spec, const ConfigReader& config);

// Inverse RoPE frequencies for `base`, adjusted by the config's rope_scaling object when `scaled`
// (absent or null: none; "linear", "default" and "llama3" are understood; anything else is an
// error naming it).
std::vector<float> ropeFrequencies(double base, int64_t headDim, const ConfigReader& config, bool scaled = true);

} // namespace llm
