#include "llm/Error.h"
#include "llm/blocks/Block.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <algorithm>

namespace llm {

// The llama line's block whose MLP, in the layers that have them, is routed experts, beside a
// shared MLP in those that have one.
void sparseBlock(const LayerStep& step) {
    Workspace& w = step.cache.work;
    step.attention(step.normed(step.weights.inputNorm, w.attentionInput));
    step.addBranch(step.weights.postAttentionNorm);
    StepInput& input = step.normed(step.weights.preFeedforwardNorm, w.feedForwardInput);
    if (step.layer.experts > 0) {
        step.routedExperts(input);
        step.addBranch(step.weights.postFeedforwardNorm);
    }
    if (step.layer.experts == 0 || step.layer.sharedMlp) {
        step.feedForward(input);
        step.addBranch(step.weights.postFeedforwardNorm);
    }
}

int64_t readRouting(ModelShape& spec, const ConfigReader& config, const char* intermediateKey, const char* expertsKey) {
    const int64_t experts = config.integer(expertsKey);
    spec.routing.perToken = config.integer("num_experts_per_tok");
    spec.routing.intermediate = config.integer(intermediateKey);
    spec.routing.normalize = config.flag("norm_topk_prob", false);
    if (experts <= 0 || spec.routing.perToken <= 0 || spec.routing.perToken > experts || spec.routing.intermediate <= 0)
        throw Error(config.where("num_experts_per_tok") + " must be between 1 and num_experts, and the experts "
                                                          "must have positive sizes");
    return experts;
}

void readGroupedRouting(ModelShape& spec, const ConfigReader& config, int64_t experts) {
    Routing& routing = spec.routing;
    routing.normalize = routing.normalize && routing.perToken > 1;
    routing.scale = float(config.optionalNumber("routed_scaling_factor").value_or(1.0));
    routing.groups = config.optionalInteger("n_group").value_or(1);
    if (routing.groups > 1)
        routing.groupsKept = config.integer("topk_group");
    if (routing.groups <= 0 || experts % routing.groups != 0 || (routing.groups > 1 && experts / routing.groups < 2) ||
        routing.groupsKept <= 0 || routing.groupsKept > routing.groups)
        throw Error(config.where("n_group") + " must split the experts into groups of at least 2, topk_group "
                                              "between 1 and n_group");
}

void routeLayers(ModelShape& spec, int64_t experts, int64_t first, int64_t every, int64_t sharedWidth) {
    if (sharedWidth > 0)
        spec.names.layer.sharedExperts = "mlp.shared_experts.";
    for (int64_t l = std::max<int64_t>(0, first); l < spec.layerCount; ++l)
        if (l % every == 0) {
            LayerShape& layer = spec.layers[size_t(l)];
            layer.experts = experts;
            layer.sharedMlp = sharedWidth > 0;
            layer.intermediate = sharedWidth;
        }
}

} // namespace llm
