#pragma once

#include "llm/ModelSpec.h"

#include <span>
#include <string_view>

namespace llm {

class ConfigReader;

// A model family: its config.json "model_type" and the step that reads its config fields and
// checkpoint quirks into a ModelSpec.
struct Family {
    std::string_view modelType;
    void (*configure)(ModelSpec& spec, const ConfigReader& config);
};

std::span<const Family> families();
const Family* findFamily(std::string_view modelType);

void configureLlama(ModelSpec& spec, const ConfigReader& config);
void configureQwen2(ModelSpec& spec, const ConfigReader& config);
void configureQwen3(ModelSpec& spec, const ConfigReader& config);
void configureGemma3Text(ModelSpec& spec, const ConfigReader& config);
void configureGemma3(ModelSpec& spec, const ConfigReader& config);

} // namespace llm
