#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// OLMo 2: RMS norms after attention and MLP instead of before, and an RMS norm over all the
// queries and over all the keys (not per head) before RoPE.
void configureOlmo2(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    readBiasesAndTying(spec, config);
    spec.qkNorm = QkNorm::Whole;
    normsAfterBranches(spec.names.layer, false);
}

} // namespace llm
