#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>

namespace llm {

// Qwen3's attention with routed experts in every decoder_sparse_step-th layer that
// mlp_only_layers does not keep dense.
void configureQwen3Moe(ModelShape& spec, const ConfigReader& config) {
    configureQwen3(spec, config);
    spec.block = sparseBlock;
    const int64_t experts = readRouting(spec, config, "moe_intermediate_size");
    const int64_t step = config.optionalInteger("decoder_sparse_step").value_or(1);
    if (step <= 0)
        throw Error(config.where("decoder_sparse_step") + " must be positive");
    std::vector<int64_t> dense;
    if (const nlohmann::json* layers = config.find("mlp_only_layers"))
        for (const nlohmann::json& layer : *layers) {
            if (!layer.is_number_integer())
                throw Error(config.where("mlp_only_layers") + " must list layer numbers");
            dense.push_back(layer.get<int64_t>());
        }
    for (int64_t l = 0; l < spec.layerCount; ++l)
        if (std::find(dense.begin(), dense.end(), l) == dense.end() && (l + 1) % step == 0)
            spec.layers[size_t(l)].experts = experts;
}

} // namespace llm
