#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

#include <cmath>

namespace llm {

// Gemma: llama blocks with (1 + w) RMS norms, GeGLU with the exact GELU (as mlx-lm runs it,
// whatever the config names), embeddings scaled by sqrt(hidden_size) and tied to the logits;
// head_dim is its own, so the config must give it.
void configureGemma(ModelShape& spec, const ConfigReader& config) {
    config.integer("head_dim");
    readDecoderFields(spec, config);
    spec.normAddsOne = true;
    spec.activation = Activation::Gelu;
    spec.embedScale = std::sqrt(float(spec.hiddenSize));
    spec.tiedEmbeddings = true;
}

} // namespace llm
