#include "llm/AffineKernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifndef LLM_AFFINE_KERNELS_SHARED
#define LLM_AFFINE_KERNELS_SHARED
namespace llm {
namespace {

// Scales and biases of a few rows as floats, per thread so that kernels never allocate.
float* rowScratch(size_t floats) {
    thread_local std::vector<float> buffer;
    if (buffer.size() < floats)
        buffer.resize(floats);
    return buffer.data();
}

// Eight rows of a matrix turned for the prompt's tiles: in each 32-byte unit, 32-bit lane r holds
// 4 codes of row r (4 bits: unpacked to bytes, even columns' units then odd ones'; 8 bits: |q - 128|
// units then q - 128 ones), so that one product covers 8 rows and needs no horizontal sum.
struct Panel {
    static constexpr int kRows = 8;
    std::vector<uint8_t> codes; // per block of 32 columns: 2 x (4 or 8) units
    std::vector<float> scales;  // (groups, kRows)
    std::vector<float> biases;  // (groups, kRows), 8-bit ones moved by 128 scales
};

Panel& panelScratch() {
    thread_local Panel panel;
    return panel;
}

} // namespace
} // namespace llm
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "llm/AffineKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace llm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// ---- Byte products: unsigned x signed bytes, adjacent pairs summed to int16 (x86 maddubs).
// Callers keep each pair's sum within int16. SignOf(x, s) is x negated where s < 0, 0 where
// s == 0 (x86 psignb), which turns a signed x signed product into an unsigned x signed one.

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
HWY_INLINE hn::Vec128<int16_t> MulAddPairs(hn::Vec128<uint8_t> a, hn::Vec128<int8_t> b) {
    return hn::Vec128<int16_t>{_mm_maddubs_epi16(a.raw, b.raw)};
}
HWY_INLINE hn::Vec128<int8_t> SignOf(hn::Vec128<int8_t> x, hn::Vec128<int8_t> s) {
    return hn::Vec128<int8_t>{_mm_sign_epi8(x.raw, s.raw)};
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<int16_t> MulAddPairs(hn::Vec256<uint8_t> a, hn::Vec256<int8_t> b) {
    return hn::Vec256<int16_t>{_mm256_maddubs_epi16(a.raw, b.raw)};
}
HWY_INLINE hn::Vec256<int8_t> SignOf(hn::Vec256<int8_t> x, hn::Vec256<int8_t> s) {
    return hn::Vec256<int8_t>{_mm256_sign_epi8(x.raw, s.raw)};
}
#endif
#else
template <class VU8, class VI8>
HWY_INLINE auto MulAddPairs(VU8 a, VI8 b) {
    const hn::DFromV<VI8> di8;
    const hn::RepartitionToWide<decltype(di8)> di16;
    const hn::RebindToUnsigned<decltype(di16)> du16;
    const auto wideA = hn::BitCast(du16, a);
    const auto evenA = hn::BitCast(di16, hn::And(wideA, hn::Set(du16, uint16_t{0xFF})));
    const auto oddA = hn::BitCast(di16, hn::ShiftRight<8>(wideA));
    const auto wideB = hn::BitCast(di16, b);
    const auto evenB = hn::ShiftRight<8>(hn::ShiftLeft<8>(wideB));
    const auto oddB = hn::ShiftRight<8>(wideB);
    return hn::SaturatedAdd(hn::Mul(evenA, evenB), hn::Mul(oddA, oddB));
}
template <class VI8>
HWY_INLINE VI8 SignOf(VI8 x, VI8 s) {
    const hn::DFromV<VI8> d;
    const auto zero = hn::Zero(d);
    return hn::IfThenElse(hn::Lt(s, zero), hn::Neg(x), hn::IfThenZeroElse(hn::Eq(s, zero), x));
}
#endif

// Adjacent int16 pairs summed to int32 (x86 pmaddwd with ones).
template <class DI32, class VI16>
HWY_INLINE hn::Vec<DI32> AddPairs(DI32 di32, VI16 v) {
    const hn::DFromV<VI16> di16;
    auto odd = hn::Zero(di32);
    const auto even = hn::ReorderWidenMulAccumulate(di32, v, hn::Set(di16, int16_t{1}), hn::Zero(di32), odd);
    return hn::Add(even, odd);
}

HWY_INLINE float Dot(const float* a, const float* b, int64_t n) {
    const hn::CappedTag<float, 8> df;
    const int64_t lanes = int64_t(hn::Lanes(df));
    auto acc = hn::Zero(df);
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes)
        acc = hn::MulAdd(hn::LoadU(df, a + i), hn::LoadU(df, b + i), acc);
    float total = hn::GetLane(hn::SumOfLanes(df, acc));
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

void ToFloats(const void* source, DType type, int64_t n, float* out) {
    const hn::CappedTag<float, 8> df;
    const int64_t lanes = int64_t(hn::Lanes(df));
    int64_t i = 0;
    if (type == DType::BF16) {
        const hn::Rebind<hwy::bfloat16_t, decltype(df)> dh;
        for (; i + lanes <= n; i += lanes)
            hn::StoreU(hn::PromoteTo(df, hn::LoadU(dh, static_cast<const hwy::bfloat16_t*>(source) + i)), df, out + i);
    } else if (type == DType::F16) {
        const hn::Rebind<hwy::float16_t, decltype(df)> dh;
        for (; i + lanes <= n; i += lanes)
            hn::StoreU(hn::PromoteTo(df, hn::LoadU(dh, static_cast<const hwy::float16_t*>(source) + i)), df, out + i);
    }
    for (; i < n; ++i)
        out[i] = loadFloat(source, type, size_t(i));
}

// The integer dot products of one chunk of a row's code bytes (at byte `offset`) with kTokens
// tokens: lane l of sums[j] covers code bytes offset + 4l .. + 3, all of one activation block.
// 4 bits: a byte's low nibble meets the even activation, its high nibble the odd one; a pair sum
// is at most 2 * 15 * 127, two of them fit in int16.
// 8 bits: codes are shifted to signed (q - 128) for the byte product; the bias makes up for it.
template <int kBits, int kTokens, class D8>
HWY_INLINE void ChunkDots(D8 d8, const uint8_t* codes, size_t offset, const int8_t* const* x,
                          hn::Vec<hn::Repartition<int32_t, D8>>* sums) {
    const hn::RebindToSigned<D8> di8;
    const hn::Repartition<int32_t, D8> di32;
    const auto bytes = hn::LoadU(d8, codes + offset);
    if constexpr (kBits == 4) {
        const hn::Repartition<uint16_t, D8> du16;
        const auto mask = hn::Set(d8, uint8_t{0x0F});
        const auto low = hn::And(bytes, mask);
        const auto high = hn::And(hn::BitCast(d8, hn::ShiftRight<4>(hn::BitCast(du16, bytes))), mask);
        const size_t even = offset / 32 * 64 + offset % 32;
        for (int j = 0; j < kTokens; ++j)
            sums[j] = AddPairs(di32, hn::Add(MulAddPairs(low, hn::LoadU(di8, x[j] + even)),
                                             MulAddPairs(high, hn::LoadU(di8, x[j] + even + 32))));
    } else {
        const auto shifted = hn::BitCast(di8, hn::Xor(bytes, hn::Set(d8, uint8_t{0x80})));
        const auto magnitude = hn::BitCast(d8, hn::Abs(shifted));
        for (int j = 0; j < kTokens; ++j)
            sums[j] = AddPairs(di32, MulAddPairs(magnitude, SignOf(hn::LoadU(di8, x[j] + offset), shifted)));
    }
}

// The scale terms of kRows rows x kTokens tokens (the bias terms come after): the hot loop. A
// chunk's products are scaled by its group's weight scale and lane by lane by the activations'.
template <int kBits, int kRows, int kTokens, class D8>
HWY_INLINE void Tile(D8 d8, int64_t groups, size_t groupBytes, const uint8_t* const* codes,
                     const float* const* rowScales, const int8_t* const* x, const float* const* tokenScales,
                     float* out) {
    const hn::Repartition<int32_t, D8> di32;
    const hn::Repartition<float, D8> df;
    const size_t lanes = hn::Lanes(d8);
    hn::Vec<decltype(df)> acc[kRows][kTokens];
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kTokens; ++j)
            acc[i][j] = hn::Zero(df);
    for (int64_t g = 0; g < groups; ++g) {
        const size_t first = size_t(g) * groupBytes;
        for (int i = 0; i < kRows; ++i) {
            const auto rowScale = hn::Set(df, rowScales[i][g]);
            for (size_t c = first; c < first + groupBytes; c += lanes) {
                hn::Vec<decltype(di32)> sums[kTokens];
                ChunkDots<kBits, kTokens>(d8, codes[i], c, x, sums);
                for (int j = 0; j < kTokens; ++j)
                    acc[i][j] = hn::MulAdd(hn::ConvertTo(df, sums[j]),
                                           hn::Mul(rowScale, hn::LoadU(df, tokenScales[j] + c / 4)), acc[i][j]);
            }
        }
    }
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kTokens; ++j)
            out[i * kTokens + j] = hn::GetLane(hn::SumOfLanes(df, acc[i][j]));
}

// One row's scales and biases as floats, 8-bit biases moved by 128 scales for the signed codes.
template <int kBits>
void RowScales(const Matrix& m, int64_t row, float* scales, float* biases) {
    const int64_t groups = m.cols / m.groupSize;
    const size_t offset = size_t(row * groups) * dtypeSize(m.scaleType);
    ToFloats(static_cast<const std::byte*>(m.scales) + offset, m.scaleType, groups, scales);
    ToFloats(static_cast<const std::byte*>(m.biases) + offset, m.scaleType, groups, biases);
    if constexpr (kBits == 8)
        for (int64_t g = 0; g < groups; ++g)
            biases[g] += 128.0f * scales[g];
}

template <int kBits, int kRows, int kTokens, class D8>
void Product(D8 d8, const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
             int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    const int64_t groups = m.cols / m.groupSize;
    const size_t rowBytes = m.rowBytes();
    const size_t groupBytes = size_t(m.groupSize * kBits / 8);
    const int64_t tokenLanes = x.lanesPerToken();
    float* scratch = rowScratch(size_t(2 * kRows * groups)); // (kRows, groups) scales, then biases
    const uint8_t* codes[kRows];
    const float* rowScales[kRows];
    const float* rowBiases[kRows];
    const int8_t* tokenCodes[kTokens];
    const float* tokenScales[kTokens];
    float out[kRows * kTokens];
    for (int64_t r0 = rowBegin; r0 < rowEnd; r0 += kRows) {
        const int rows = int(std::min<int64_t>(kRows, rowEnd - r0));
        for (int i = 0; i < kRows; ++i) {
            // A short last tile repeats its last row rather than reading past the range.
            const int last = std::min(i, rows - 1);
            codes[i] = static_cast<const uint8_t*>(m.data) + size_t(r0 + last) * rowBytes;
            rowScales[i] = scratch + last * groups;
            rowBiases[i] = scratch + (kRows + last) * groups;
            if (i < rows)
                RowScales<kBits>(m, r0 + i, scratch + i * groups, scratch + (kRows + i) * groups);
        }
        for (int64_t t0 = tokenBegin; t0 < tokenEnd; t0 += kTokens) {
            const int tokens = int(std::min<int64_t>(kTokens, tokenEnd - t0));
            for (int j = 0; j < kTokens; ++j) {
                const int64_t t = t0 + std::min(j, tokens - 1);
                tokenCodes[j] = x.codes.data() + t * x.stride;
                tokenScales[j] = x.laneScales.data() + t * tokenLanes;
            }
            Tile<kBits, kRows, kTokens>(d8, groups, groupBytes, codes, rowScales, tokenCodes, tokenScales, out);
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < tokens; ++j)
                    y[(t0 + j) * yStride + r0 + i] =
                        out[i * kTokens + j] + Dot(rowBiases[i], x.sums.data() + (t0 + j) * groups, groups);
        }
    }
}

// 4-byte units of source code per row and block of 32 columns.
template <int kBits>
constexpr size_t kUnitsPerBlock = kBits == 4 ? 4 : 8;

template <int kBits, class D8>
void BuildPanel(D8 d8, const Matrix& m, int64_t firstRow, int rows, Panel& panel) {
    constexpr size_t kUnits = kUnitsPerBlock<kBits>;
    const hn::RebindToSigned<D8> di8;
    const hn::Repartition<uint16_t, D8> du16;
    const size_t lanes = hn::Lanes(d8);
    const int64_t blocks = m.cols / QuantizedActivations::kBlock;
    const int64_t groups = m.cols / m.groupSize;
    panel.codes.resize(size_t(blocks) * 2 * kUnits * 32);
    panel.scales.resize(size_t(groups * Panel::kRows));
    panel.biases.resize(panel.scales.size());
    const uint8_t* source[Panel::kRows];
    int64_t row[Panel::kRows];
    for (int r = 0; r < Panel::kRows; ++r) {
        // A short panel repeats its last row; those lanes are not stored.
        row[r] = firstRow + std::min(r, rows - 1);
        source[r] = static_cast<const uint8_t*>(m.data) + size_t(row[r]) * m.rowBytes();
    }
    alignas(32) uint8_t unit[32];
    for (int64_t b = 0; b < blocks; ++b)
        for (size_t k = 0; k < kUnits; ++k) {
            const size_t offset = (size_t(b) * kUnits + k) * 4;
            for (int r = 0; r < Panel::kRows; ++r)
                std::memcpy(unit + 4 * r, source[r] + offset, 4);
            uint8_t* out = panel.codes.data() + (size_t(b) * 2 * kUnits + k) * 32;
            for (size_t h = 0; h < 32; h += lanes) {
                const auto bytes = hn::LoadU(d8, unit + h);
                if constexpr (kBits == 4) {
                    const auto mask = hn::Set(d8, uint8_t{0x0F});
                    hn::StoreU(hn::And(bytes, mask), d8, out + h);
                    hn::StoreU(hn::And(hn::BitCast(d8, hn::ShiftRight<4>(hn::BitCast(du16, bytes))), mask), d8,
                               out + kUnits * 32 + h);
                } else {
                    const auto shifted = hn::Xor(bytes, hn::Set(d8, uint8_t{0x80}));
                    hn::StoreU(hn::BitCast(d8, hn::Abs(hn::BitCast(di8, shifted))), d8, out + h);
                    hn::StoreU(shifted, d8, out + kUnits * 32 + h);
                }
            }
        }
    for (int64_t g = 0; g < groups; ++g)
        for (int r = 0; r < Panel::kRows; ++r) {
            const size_t i = size_t(row[r] * groups + g);
            const float scale = loadFloat(m.scales, m.scaleType, i);
            panel.scales[size_t(g * Panel::kRows + r)] = scale;
            panel.biases[size_t(g * Panel::kRows + r)] =
                loadFloat(m.biases, m.scaleType, i) + (kBits == 8 ? 128.0f * scale : 0.0f);
        }
}

template <class DI8>
HWY_INLINE hn::Vec<DI8> Broadcast4(DI8 di8, const int8_t* bytes) {
    int32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return hn::BitCast(di8, hn::Set(hn::Repartition<int32_t, DI8>(), word));
}

// The products of a panel's 8 rows with kTokens tokens: out (kTokens, 8).
template <int kBits, int kTokens, class D8>
HWY_INLINE void PanelTile(D8 d8, const Panel& panel, const QuantizedActivations& x, int64_t groups,
                          const int64_t* tokens, float* out) {
    constexpr size_t kUnits = kUnitsPerBlock<kBits>;
    constexpr size_t kMaxHalves = 2;
    const hn::RebindToSigned<D8> di8;
    const hn::Repartition<int16_t, D8> di16;
    const hn::Repartition<int32_t, D8> di32;
    const hn::Repartition<float, D8> df;
    const size_t lanes = hn::Lanes(d8);
    const size_t rowLanes = hn::Lanes(df);
    const size_t halves = 32 / lanes; // a unit is one vector of 8 rows, or two of 4
    const int64_t blocksPerGroup = x.groupSize / QuantizedActivations::kBlock;
    const int8_t* codes[kTokens];
    const float* scales[kTokens];
    const float* sums[kTokens];
    for (int j = 0; j < kTokens; ++j) {
        codes[j] = x.codes.data() + tokens[j] * x.stride;
        scales[j] = x.laneScales.data() + tokens[j] * x.lanesPerToken();
        sums[j] = x.sums.data() + tokens[j] * groups;
    }
    hn::Vec<decltype(df)> acc[kTokens][kMaxHalves];
    for (int j = 0; j < kTokens; ++j)
        for (size_t h = 0; h < kMaxHalves; ++h)
            acc[j][h] = hn::Zero(df);
    for (int64_t g = 0; g < groups; ++g) {
        for (int64_t b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b) {
            const uint8_t* unit = panel.codes.data() + size_t(b) * 2 * kUnits * 32;
            // 4 bits: where the block's even activations start (runs of 64 split in halves).
            const size_t even = size_t(b / 2 * 64 + b % 2 * 16);
            for (size_t h = 0; h < halves; ++h) {
                hn::Vec<decltype(di32)> sum[kTokens];
                if constexpr (kBits == 4) {
                    hn::Vec<decltype(di16)> pairs[kTokens];
                    for (int j = 0; j < kTokens; ++j)
                        pairs[j] = hn::Zero(di16);
                    for (size_t k = 0; k < kUnits; ++k) {
                        const auto low = hn::LoadU(d8, unit + k * 32 + h * lanes);
                        const auto high = hn::LoadU(d8, unit + (kUnits + k) * 32 + h * lanes);
                        for (int j = 0; j < kTokens; ++j)
                            pairs[j] = hn::Add(pairs[j],
                                               hn::Add(MulAddPairs(low, Broadcast4(di8, codes[j] + even + 4 * k)),
                                                       MulAddPairs(high, Broadcast4(di8, codes[j] + even + 32 + 4 * k))));
                    }
                    for (int j = 0; j < kTokens; ++j)
                        sum[j] = AddPairs(di32, pairs[j]);
                } else {
                    for (int j = 0; j < kTokens; ++j)
                        sum[j] = hn::Zero(di32);
                    for (size_t k = 0; k < kUnits; ++k) {
                        const auto magnitude = hn::LoadU(d8, unit + k * 32 + h * lanes);
                        const auto shifted = hn::BitCast(di8, hn::LoadU(d8, unit + (kUnits + k) * 32 + h * lanes));
                        for (int j = 0; j < kTokens; ++j) {
                            const auto x4 = Broadcast4(di8, codes[j] + b * 32 + 4 * k);
                            sum[j] = hn::Add(sum[j], AddPairs(di32, MulAddPairs(magnitude, SignOf(x4, shifted))));
                        }
                    }
                }
                const auto rowScale = hn::LoadU(df, panel.scales.data() + g * Panel::kRows + h * rowLanes);
                for (int j = 0; j < kTokens; ++j)
                    acc[j][h] = hn::MulAdd(hn::ConvertTo(df, sum[j]),
                                           hn::Mul(rowScale, hn::Set(df, scales[j][b * x.lanesPerBlock()])), acc[j][h]);
            }
        }
        for (size_t h = 0; h < halves; ++h) {
            const auto rowBias = hn::LoadU(df, panel.biases.data() + g * Panel::kRows + h * rowLanes);
            for (int j = 0; j < kTokens; ++j)
                acc[j][h] = hn::MulAdd(rowBias, hn::Set(df, sums[j][g]), acc[j][h]);
        }
    }
    for (int j = 0; j < kTokens; ++j)
        for (size_t h = 0; h < halves; ++h)
            hn::StoreU(acc[j][h], df, out + j * Panel::kRows + h * rowLanes);
}

// Several tokens: eight rows at a time are turned into a panel, which every token then reads.
template <int kBits>
void PanelProduct(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                  int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    constexpr int kTokens = 4;
    const hn::CappedTag<uint8_t, 32> d8;
    const int64_t groups = m.cols / m.groupSize;
    Panel& panel = panelScratch();
    float out[kTokens * Panel::kRows];
    int64_t tokens[kTokens];
    for (int64_t r0 = rowBegin; r0 < rowEnd; r0 += Panel::kRows) {
        const int rows = int(std::min<int64_t>(Panel::kRows, rowEnd - r0));
        BuildPanel<kBits>(d8, m, r0, rows, panel);
        for (int64_t t0 = tokenBegin; t0 < tokenEnd; t0 += kTokens) {
            const int count = int(std::min<int64_t>(kTokens, tokenEnd - t0));
            for (int j = 0; j < kTokens; ++j)
                tokens[j] = t0 + std::min(j, count - 1);
            PanelTile<kBits, kTokens>(d8, panel, x, groups, tokens, out);
            for (int j = 0; j < count; ++j)
                std::copy_n(out + j * Panel::kRows, rows, y + (t0 + j) * yStride + r0);
        }
    }
}

template <int kBits, class D8>
void RowProduct(D8 d8, const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    // One token streams its rows from memory, four at a time; a few tokens share each row's codes.
    if (tokenEnd - tokenBegin == 1)
        Product<kBits, 4, 1>(d8, m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    else
        Product<kBits, 4, 2>(d8, m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
}

void AffineProduct(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                   int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    // Turning rows into a panel pays from this many tokens on.
    constexpr int64_t kPanelTokens = 8;
    // A vector of codes stays within one group: 4-bit groups of 32 are read 16 bytes at a time.
    const hn::CappedTag<uint8_t, 16> d16;
    const hn::CappedTag<uint8_t, 32> d32;
    if (tokenEnd - tokenBegin >= kPanelTokens) {
        if (m.bits == 8)
            PanelProduct<8>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
        else
            PanelProduct<4>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    } else if (m.bits == 8) {
        RowProduct<8>(d32, m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    } else if (m.groupSize == 32) {
        RowProduct<4>(d16, m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    } else {
        RowProduct<4>(d32, m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    }
}

void QuantizeGroups(const float* x, QuantizedActivations& q, int64_t token, int64_t groupBegin, int64_t groupEnd) {
    constexpr int64_t kBlock = QuantizedActivations::kBlock;
    const hn::CappedTag<float, 8> df;
    const hn::RebindToSigned<decltype(df)> di32;
    const hn::Rebind<int8_t, decltype(df)> di8;
    const int64_t lanes = int64_t(hn::Lanes(df));
    const int64_t blocksPerGroup = q.groupSize / kBlock;
    int8_t* codes = q.codes.data() + token * q.stride;
    float* laneScales = q.laneScales.data() + token * q.lanesPerToken();
    for (int64_t g = groupBegin; g < groupEnd; ++g) {
        float groupSum = 0;
        for (int64_t b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b) {
            const float* block = x + b * kBlock;
            auto largest = hn::Zero(df);
            for (int64_t i = 0; i < kBlock; i += lanes)
                largest = hn::Max(largest, hn::Abs(hn::LoadU(df, block + i)));
            const float magnitude = hn::GetLane(hn::MaxOfLanes(df, largest));
            const float scale = magnitude / 127.0f;
            const auto inverse = hn::Set(df, magnitude > 0 ? 127.0f / magnitude : 0.0f);
            auto total = hn::Zero(di32);
            if (q.order == CodeOrder::Natural) {
                for (int64_t i = 0; i < kBlock; i += lanes) {
                    const auto code = hn::NearestInt(hn::Mul(hn::LoadU(df, block + i), inverse));
                    total = hn::Add(total, code);
                    hn::StoreU(hn::DemoteTo(di8, code), di8, codes + b * kBlock + i);
                }
            } else {
                for (int64_t i = 0; i < kBlock; i += 2 * lanes) {
                    const auto low = hn::LoadU(df, block + i);
                    const auto high = hn::LoadU(df, block + i + lanes);
                    const auto even = hn::NearestInt(hn::Mul(hn::ConcatEven(df, high, low), inverse));
                    const auto odd = hn::NearestInt(hn::Mul(hn::ConcatOdd(df, high, low), inverse));
                    total = hn::Add(total, hn::Add(even, odd));
                    const int64_t column = b * kBlock + i;
                    int8_t* out = codes + column / 64 * 64 + column % 64 / 2;
                    hn::StoreU(hn::DemoteTo(di8, even), di8, out);
                    hn::StoreU(hn::DemoteTo(di8, odd), di8, out + 32);
                }
            }
            std::fill_n(laneScales + b * q.lanesPerBlock(), q.lanesPerBlock(), scale);
            // Its own statement: never fused into a multiply-add, so that it rounds as the twin does.
            const float blockSum = scale * float(hn::GetLane(hn::SumOfLanes(di32, total)));
            groupSum += blockSum;
        }
        q.sums[size_t(token * q.groups() + g)] = groupSum;
    }
}

} // namespace HWY_NAMESPACE
} // namespace llm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace llm {

HWY_EXPORT(AffineProduct);
HWY_EXPORT(QuantizeGroups);

void affineProduct(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                   int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    HWY_DYNAMIC_DISPATCH(AffineProduct)(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
}

void quantizeGroups(const float* x, QuantizedActivations& q, int64_t token, int64_t groupBegin, int64_t groupEnd) {
    HWY_DYNAMIC_DISPATCH(QuantizeGroups)(x, q, token, groupBegin, groupEnd);
}

} // namespace llm
#endif
