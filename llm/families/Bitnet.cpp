#include "llm/families/Families.h"
#include "llm/weights/ConfigReader.h"

namespace llm {

// BitNet b1.58: llama's layout with ternary q, k, v, o, gate, up and down (two bits a weight and a
// weight_scale each, which divides the products unless quantization_config's linear_class is
// "autobitlinear"), RMS sub-norms before o_proj and down_proj, ReLU² gating and tied embeddings
// unless the config unties them. The activations stay in float, as the MLX definition runs them.
void configureBitnet(ModelShape& spec, const ConfigReader& config) {
    readDecoderFields(spec, config);
    spec.activation = Activation::Relu2;
    readBiasesAndTying(spec, config);
    spec.ropes[0].interleaved = config.flag("rope_traditional", false);
    spec.names.layer.attentionOutputNorm = "self_attn.attn_sub_norm";
    spec.names.layer.mlpInnerNorm = "mlp.ffn_sub_norm";
    const nlohmann::json* quantization = config.find("quantization_config");
    const nlohmann::json* kind = quantization && quantization->is_object() && quantization->contains("linear_class")
                                     ? &(*quantization)["linear_class"]
                                     : nullptr;
    spec.ternaryScalesDivide = !(kind && kind->is_string() && kind->get<std::string>() == "autobitlinear");
}

} // namespace llm
