#pragma once

#include "llm/ModelShape.h"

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

// Blocks of their own shape.
void parallelBlock(const LayerStep& step);

} // namespace llm
