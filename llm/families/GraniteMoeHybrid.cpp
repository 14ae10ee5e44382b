#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Granite 4.0 (hybrid): Granite's multipliers; each layer a Mamba-2 mixer or attention (without RoPE
// when position_embedding_type is "nope"), as layer_types names it; then routed experts (softmax
// over the chosen ones' logits) beside a shared MLP, or a dense MLP when num_local_experts is 0.
void configureGraniteMoeHybrid(ModelShape& spec, const ConfigReader& given) {
    nlohmann::json merged = given.object();
    // Newer releases nest rope_theta under rope_parameters.
    if (const nlohmann::json* parameters = given.find("rope_parameters");
        parameters && parameters->is_object() && parameters->contains("rope_theta"))
        merged["rope_theta"] = (*parameters)["rope_theta"];
    const ConfigReader config(merged, given.fileName());
    configureGranite(spec, config);
    spec.block = stateSpaceBlock;
    readStateSpace(spec, config, false);
    StateSpace& m = spec.stateSpace;
    m.normGroups = 1;
    m.dtMin = 0.001f;
    m.dtMax = 100.0f;
    if (const nlohmann::json* limit = config.find("time_step_limit")) {
        if (!limit->is_array() || limit->size() != 2 || !(*limit)[0].is_number() || !(*limit)[1].is_number())
            throw Error(config.where("time_step_limit") + " must be two numbers");
        m.dtMin = (*limit)[0].get<float>();
        m.dtMax = (*limit)[1].get<float>();
    }

    const nlohmann::json* types = config.find("layer_types");
    if (!types || !types->is_array() || int64_t(types->size()) != spec.layerCount)
        throw Error(config.where("layer_types") + " must name every layer's mixer");
    const nlohmann::json* position = config.find("position_embedding_type");
    const bool rotary = !position || *position != "nope";
    const int64_t experts = config.optionalInteger("num_local_experts").value_or(0);
    LayerNames& names = spec.names.layer;
    if (experts > 0) {
        readRouting(spec, config, "intermediate_size", "num_local_experts");
        spec.routing.normalize = true;
        names.router = "block_sparse_moe.router.layer";
        names.experts = "block_sparse_moe.switch_mlp.";
        names.fusedGateUp = "shared_mlp.input_linear";
        names.down = "shared_mlp.output_linear";
    }
    for (int64_t l = 0; l < spec.layerCount; ++l) {
        LayerShape& layer = spec.layers[size_t(l)];
        const nlohmann::json& type = (*types)[size_t(l)];
        if (type == "mamba") {
            layer.stateSpace = true;
            layer.heads = layer.kvHeads = 0;
        } else if (type != "attention") {
            throw Error(config.where("layer_types") + ": unknown layer type " + type.dump());
        }
        if (!rotary)
            layer.rope = -1;
        if (experts > 0) {
            layer.experts = experts;
            layer.sharedMlp = true;
            layer.intermediate = config.integer("shared_intermediate_size");
        }
    }
}

} // namespace llm
