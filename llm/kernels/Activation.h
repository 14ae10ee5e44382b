#pragma once

namespace llm {

// Gelu: the exact, erf one. ClampedSwiglu: gpt-oss's, gate clamped above and up on both sides at
// the model's limit, then gate * sigmoid(1.702 * gate) * (up + 1).
enum class Activation { Silu, GeluTanh, Relu2, Gelu, ClampedSwiglu };

} // namespace llm
