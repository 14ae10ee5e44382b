#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// SmolLM3: llama blocks of which some leave out RoPE, as no_rope_layers marks them (0 per such
// layer) or, without that list, every no_rope_layer_interval-th layer.
void configureSmollm3(ModelShape& spec, const ConfigReader& config) {
    configureLlama(spec, config);
    const nlohmann::json* marks = config.find("no_rope_layers");
    if (marks && (!marks->is_array() || int64_t(marks->size()) != spec.layerCount))
        throw Error(config.where("no_rope_layers") + " must mark every layer with 0 or 1");
    const int64_t interval = config.optionalInteger("no_rope_layer_interval").value_or(4);
    if (!marks && interval <= 0)
        throw Error(config.where("no_rope_layer_interval") + " must be positive");
    for (int64_t i = 0; i < spec.layerCount; ++i) {
        if (marks && !(*marks)[size_t(i)].is_number_integer())
            throw Error(config.where("no_rope_layers") + " must mark every layer with 0 or 1");
        const bool rotated = marks ? (*marks)[size_t(i)].get<int64_t>() != 0 : (i + 1) % interval != 0;
        if (!rotated)
            spec.layers[size_t(i)].rope = -1;
    }
}

} // namespace llm
