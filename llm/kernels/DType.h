#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace llm {

// Element types of safetensors files. The runtime computes with F32, F16, BF16 and U32 (packed
// quantised codes); the others are only recognised so that files holding them still open.
enum class DType : uint8_t { F64, F32, F16, BF16, I64, I32, I16, I8, U64, U32, U16, U8, Bool, F8E4M3, F8E5M2 };

std::optional<DType> dtypeFromName(std::string_view name);
std::string_view dtypeName(DType type);
size_t dtypeSize(DType type);

inline float bf16ToFloat(uint16_t bits) {
    const uint32_t wide = uint32_t(bits) << 16;
    float value;
    std::memcpy(&value, &wide, sizeof value);
    return value;
}

float f16ToFloatSlow(uint16_t bits);
// The nearest f16 (ties to even); beyond its range, infinity.
uint16_t floatToF16(float value);

// A table of all 65536 halves: one load per element in the hot loops.
extern const float* const kF16Table;

// value rounded to the nearest bfloat16 (ties to even).
inline float roundToBf16(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits += 0x7fff + ((bits >> 16) & 1);
    return bf16ToFloat(uint16_t(bits >> 16));
}

inline float f16ToFloat(uint16_t bits) { return kF16Table[bits]; }

// Tensors in a safetensors file need not be aligned to their element size: every element is
// read through memcpy (a plain load on the machines we run on).
inline uint16_t loadU16(const void* data, size_t i) {
    uint16_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(data) + 2 * i, sizeof value);
    return value;
}

inline float loadF32(const void* data, size_t i) {
    float value;
    std::memcpy(&value, static_cast<const unsigned char*>(data) + 4 * i, sizeof value);
    return value;
}

// Reads element i of a F32, F16 or BF16 array.
inline float loadFloat(const void* data, DType type, size_t i) {
    switch (type) {
    case DType::F16: return f16ToFloat(loadU16(data, i));
    case DType::BF16: return bf16ToFloat(loadU16(data, i));
    default: return loadF32(data, i);
    }
}

} // namespace llm
