/*
 * Maps element types to their safetensors names and byte sizes, and converts between floats and
 * halves using integer and exponent arithmetic. The slow decoder runs once per bit pattern to fill
 * the table that f16ToFloat reads afterwards.
 */
#include "llm/kernels/DType.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace llm {
namespace {

struct DTypeInfo {
    DType type;
    std::string_view name;
    size_t size;
};

// Entries must stand in the order of the DType enum, because info() uses the enum's value as
// index.
constexpr std::array kDTypes{
    DTypeInfo{DType::F64, "F64", 8},      DTypeInfo{DType::F32, "F32", 4},
    DTypeInfo{DType::F16, "F16", 2},      DTypeInfo{DType::BF16, "BF16", 2},
    DTypeInfo{DType::I64, "I64", 8},      DTypeInfo{DType::I32, "I32", 4},
    DTypeInfo{DType::I16, "I16", 2},      DTypeInfo{DType::I8, "I8", 1},
    DTypeInfo{DType::U64, "U64", 8},      DTypeInfo{DType::U32, "U32", 4},
    DTypeInfo{DType::U16, "U16", 2},      DTypeInfo{DType::U8, "U8", 1},
    DTypeInfo{DType::Bool, "BOOL", 1},    DTypeInfo{DType::F8E4M3, "F8_E4M3", 1},
    DTypeInfo{DType::F8E5M2, "F8_E5M2", 1},
};

const DTypeInfo& info(DType type) { return kDTypes[size_t(type)]; }

std::vector<float> makeF16Table() {
    std::vector<float> table(65536);
    // The counter is wider than 16 bits because a uint16_t would wrap to 0 before reaching 65536.
    for (uint32_t i = 0; i < table.size(); ++i)
        table[i] = f16ToFloatSlow(uint16_t(i));
    return table;
}

} // namespace

// Matches the exact spelling, case included; an unknown name gives nullopt.
std::optional<DType> dtypeFromName(std::string_view name) {
    for (const DTypeInfo& entry : kDTypes)
        if (entry.name == name)
            return entry.type;
    return std::nullopt;
}

std::string_view dtypeName(DType type) { return info(type).name; }

size_t dtypeSize(DType type) { return info(type).size; }

float f16ToFloatSlow(uint16_t bits) {
    const float sign = (bits & 0x8000) ? -1.0f : 1.0f;
    const int exponent = (bits >> 10) & 0x1f;
    const int mantissa = bits & 0x3ff;
    // Zero and subnormals have no implicit leading bit and count in units of 2^-24.
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31)
        return mantissa ? NAN : sign * INFINITY;
    // 0x3c00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

uint16_t floatToF16(float value) {
    uint32_t x;
    std::memcpy(&x, &value, sizeof x);
    const auto sign = uint16_t((x >> 16) & 0x8000);
    x &= 0x7fffffff;
    if (x > 0x7f800000)
        return sign | 0x7e00; // NaN
    // 0x477ff000 is 65520, halfway between 65504 and 65536; the tie goes to even, hence to
    // infinity.
    if (x >= 0x477ff000)
        return sign | 0x7c00; // rounds beyond 65504
    // Normal halves keep 10 of the 23 mantissa bits; subnormal ones fewer, in units of 2^-24.
    const uint32_t exponent = x >> 23;
    uint32_t kept;
    uint32_t shift;
    uint32_t bits;
    if (exponent >= 113) {
        // Rebiases the exponent from 127 to 15 in place, so exponent and mantissa shift down
        // together.
        bits = x - (uint32_t(127 - 15) << 23);
        shift = 13;
    } else {
        // Below 2^-26 everything rounds to signed zero, and returning here keeps shift at 25 or
        // less.
        if (exponent < 101)
            return sign;
        bits = (x & 0x7fffff) | 0x800000;
        shift = 126 - exponent;
    }
    kept = bits >> shift;
    const uint32_t rest = bits & ((1u << shift) - 1);
    const uint32_t half = 1u << (shift - 1);
    // A carry out of the mantissa runs into the exponent, as it should: the float just below 2
    // goes from 0x3fff to 0x4000, which is 2.
    if (rest > half || (rest == half && (kept & 1)))
        ++kept;
    return sign | uint16_t(kept);
}

// Set during static initialisation, so static initialisers in other source files must not count on
// it. The static vector owns the memory.
const float* const kF16Table = [] {
    static const std::vector<float> table = makeF16Table();
    return table.data();
}();

} // namespace llm
