#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// MiMo: Qwen2's blocks; the multi-token prediction layers beside them (model.mtp_layers.) are
// for training and are not read.
void configureMimo(ModelShape& spec, const ConfigReader& config) {
    configureQwen2(spec, config);
    spec.ropes[0].interleaved = config.flag("rope_traditional", false);
}

} // namespace llm
