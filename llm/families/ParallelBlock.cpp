#include "llm/blocks/Block.h"
#include "llm/families/Families.h"

namespace llm {

// Phi and Cohere: one norm feeds attention and MLP side by side, and both add to the stream.
void parallelBlock(const LayerStep& step) {
    StepInput& input = step.normed(step.weights.inputNorm, step.cache.work.attentionInput);
    step.attention(input);
    step.addBranch({});
    step.feedForward(input);
    step.addBranch({});
}

} // namespace llm
