#pragma once

#include "llm/weights/ModelShape.h"

#include <span>
#include <string_view>

namespace llm {

class ConfigReader;

// A model family: its config.json "model_type" and the step that reads its config fields and
// checkpoint quirks into a ModelShape.
struct Family {
    std::string_view modelType;
    void (*configure)(ModelShape& spec, const ConfigReader& config);
};

std::span<const Family> families();
const Family* findFamily(std::string_view modelType);

void configureLlama(ModelShape& spec, const ConfigReader& config);
void configureQwen2(ModelShape& spec, const ConfigReader& config);
void configureQwen3(ModelShape& spec, const ConfigReader& config);
void configureGemma3Text(ModelShape& spec, const ConfigReader& config);
void configureGemma3(ModelShape& spec, const ConfigReader& config);
void configurePhi3(ModelShape& spec, const ConfigReader& config);
void configureCohere(ModelShape& spec, const ConfigReader& config);
void configureSmollm3(ModelShape& spec, const ConfigReader& config);
void configureExaone4(ModelShape& spec, const ConfigReader& config);
void configureErnie45(ModelShape& spec, const ConfigReader& config);
void configureMimo(ModelShape& spec, const ConfigReader& config);
void configureNanochat(ModelShape& spec, const ConfigReader& config);
void configureLille130m(ModelShape& spec, const ConfigReader& config);
void configureQwen3Moe(ModelShape& spec, const ConfigReader& config);
void configureOlmoe(ModelShape& spec, const ConfigReader& config);
void configureLfm2(ModelShape& spec, const ConfigReader& config);
void configureBaichuanM1(ModelShape& spec, const ConfigReader& config);
void configureLfm2Moe(ModelShape& spec, const ConfigReader& config);
void configurePhimoe(ModelShape& spec, const ConfigReader& config);
void configureBitnet(ModelShape& spec, const ConfigReader& config);
void configurePhi(ModelShape& spec, const ConfigReader& config);
void configureGemma(ModelShape& spec, const ConfigReader& config);
void configureGemma2(ModelShape& spec, const ConfigReader& config);
void configureStarcoder2(ModelShape& spec, const ConfigReader& config);
void configureGranite(ModelShape& spec, const ConfigReader& config);
void configureOlmo2(ModelShape& spec, const ConfigReader& config);
void configureInternlm2(ModelShape& spec, const ConfigReader& config);
void configureGlm4(ModelShape& spec, const ConfigReader& config);
void configureOpenelm(ModelShape& spec, const ConfigReader& config);
void configureGraniteMoeHybrid(ModelShape& spec, const ConfigReader& config);
void configureFalconH1(ModelShape& spec, const ConfigReader& config);
void configureGptOss(ModelShape& spec, const ConfigReader& config);
void configureDeepseekV3(ModelShape& spec, const ConfigReader& config);
void configureGemma3n(ModelShape& spec, const ConfigReader& config);
void configureBailingMoe(ModelShape& spec, const ConfigReader& config);

// The routing of a mixture-of-experts family (num_experts_per_tok of `expertsKey`, each
// `intermediateKey` wide, renormalised when norm_topk_prob says so); returns the experts' count
// for the layers that route.
int64_t readRouting(ModelShape& spec, const ConfigReader& config, const char* intermediateKey,
                    const char* expertsKey = "num_experts");

// The Mamba-2 mixer's sizes (mamba_n_heads, mamba_d_head, mamba_d_state, mamba_n_groups,
// mamba_d_conv, mamba_conv_bias); the dt limits and the norm are the family's.
void readStateSpace(ModelShape& spec, const ConfigReader& config, bool convBiasByDefault);

// The routing of DeepSeek-V3 and Ling 2.0: times routed_scaling_factor, renormalised only when
// more than one expert is picked, and with n_group above 1 among the topk_group best groups.
void readGroupedRouting(ModelShape& spec, const ConfigReader& config, int64_t experts);

// Layers from `first` on, each `every`-th, route to `experts`, beside a shared MLP `sharedWidth`
// wide (0: none) under mlp.shared_experts.
void routeLayers(ModelShape& spec, int64_t experts, int64_t first, int64_t every, int64_t sharedWidth);

// Blocks of their own shape.
void parallelBlock(const LayerStep& step);
void sparseBlock(const LayerStep& step);
void convBlock(const LayerStep& step);
void stateSpaceBlock(const LayerStep& step);

} // namespace llm
