#include "llm/Error.h"
#include "llm/blocks/Block.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// A block whose mixers, a Mamba-2 mixer and attention, either or both, read the same normed input,
// each branch added on its own; then routed experts, the dense MLP, or both.
void stateSpaceBlock(const LayerStep& step) {
    Workspace& w = step.cache.work;
    StepInput& input = step.normed(step.weights.inputNorm, w.attentionInput);
    if (step.layer.stateSpace) {
        step.stateSpace(input);
        step.addBranch({});
    }
    if (step.layer.heads > 0) {
        step.attention(input);
        step.addBranch({});
    }
    StepInput& normed = step.normed(step.weights.preFeedforwardNorm, w.feedForwardInput);
    if (step.layer.experts > 0) {
        step.routedExperts(normed);
        step.addBranch({});
    }
    if (step.layer.experts == 0 || step.layer.sharedMlp) {
        step.feedForward(normed);
        step.addBranch({});
    }
}

void readStateSpace(ModelShape& spec, const ConfigReader& config, bool convBiasByDefault) {
    StateSpace& m = spec.stateSpace;
    m.heads = config.integer("mamba_n_heads");
    m.headDim = config.integer("mamba_d_head");
    m.state = config.integer("mamba_d_state");
    m.groups = config.optionalInteger("mamba_n_groups").value_or(1);
    m.kernel = config.integer("mamba_d_conv");
    m.convBias = config.flag("mamba_conv_bias", convBiasByDefault);
    if (m.heads <= 0 || m.headDim <= 0 || m.state <= 0 || m.groups <= 0 || m.kernel <= 0 || m.heads % m.groups != 0)
        throw Error(config.where("mamba_n_heads") + ": the Mamba sizes must be positive and the heads a multiple of "
                                                    "mamba_n_groups");
    if (config.flag("mamba_proj_bias", false))
        throw Error(config.where("mamba_proj_bias") + ": projection biases are not supported");
}

} // namespace llm
