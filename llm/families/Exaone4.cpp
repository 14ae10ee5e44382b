#include "llm/Error.h"
#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// EXAONE 4.0: RMS norms after attention and MLP (none before), an RMS norm over each query and key
// head; with a sliding window, the local layers turn by RoPE and the global ones take no position.
void configureExaone4(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.qkNorm = QkNorm::Shared;
    normsAfterBranches(spec.names.layer, false);
    const int64_t window = config.optionalInteger("sliding_window").value_or(0);
    if (window < 0)
        throw Error(config.where("sliding_window") + " must be positive");
    if (window == 0)
        return;
    for (int64_t i = 0; i < spec.layerCount; ++i) {
        LayerShape& layer = spec.layers[size_t(i)];
        if (slidingLayer(config, i))
            layer.window = int(window);
        else
            layer.rope = -1;
    }
}

} // namespace llm
