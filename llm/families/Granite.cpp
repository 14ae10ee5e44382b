#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// Granite 3: llama blocks with four multipliers of its own: the embeddings', the attention
// scores' (in place of 1 / sqrt(head_dim)), each branch's before the residual add, and the
// logits' divisor.
void configureGranite(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    readBiasesAndTying(spec, config);
    spec.embedScale = float(config.number("embedding_multiplier"));
    spec.attentionScale = float(config.number("attention_multiplier"));
    spec.residualScale = float(config.number("residual_multiplier"));
    const double logitsScaling = config.number("logits_scaling");
    if (logitsScaling == 0)
        throw Error(config.where("logits_scaling") + " must not be zero");
    spec.logitScale = float(1.0 / logitsScaling);
}

} // namespace llm
