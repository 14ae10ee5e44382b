#include "llm/kernels/AffineKernels.h"

#include "llm/kernels/Panels.h"

#include <algorithm>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "llm/kernels/AffineKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

// Highway's AVX3_DL target names AVX-VNNI but not AVX512-VNNI, which CPUs of that level all have
// (and some lack AVX-VNNI): the byte dot products below need it.
#if HWY_TARGET == HWY_AVX3_DL
HWY_PUSH_ATTRIBUTES(HWY_TARGET_STR ",avx512vnni")
#else
HWY_BEFORE_NAMESPACE();
#endif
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

// Four unsigned x signed byte products summed into each int32 lane, without the int16 step
// (AVX512-VNNI vpdpbusd): only where kDotBytes.
#if HWY_TARGET == HWY_AVX3_DL
constexpr bool kDotBytes = true;
HWY_INLINE hn::Vec512<int32_t> DotBytes(hn::Vec512<int32_t> acc, hn::Vec512<uint8_t> a, hn::Vec512<int8_t> b) {
    return hn::Vec512<int32_t>{_mm512_dpbusd_epi32(acc.raw, a.raw, b.raw)};
}
#else
constexpr bool kDotBytes = false;
#endif

// Adjacent int16 pairs summed to int32 (x86 pmaddwd with ones).
template <class DI32, class VI16>
HWY_INLINE hn::Vec<DI32> AddPairs(DI32 di32, VI16 v) {
    const hn::DFromV<VI16> di16;
    auto odd = hn::Zero(di32);
    const auto even = hn::ReorderWidenMulAccumulate(di32, v, hn::Set(di16, int16_t{1}), hn::Zero(di32), odd);
    return hn::Add(even, odd);
}

template <class DI8>
HWY_INLINE hn::Vec<DI8> Broadcast4(DI8 di8, const int8_t* bytes) {
    int32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return hn::BitCast(di8, hn::Set(hn::Repartition<int32_t, DI8>(), word));
}

// A part of the scales or biases of a panel's group as floats: one per lane of a vector.
template <DType kScale, class DF>
HWY_INLINE hn::Vec<DF> LoadScales(DF df, const std::byte* p) {
    if constexpr (kScale == DType::BF16)
        return hn::PromoteTo(df, hn::LoadU(hn::Rebind<hwy::bfloat16_t, DF>(), reinterpret_cast<const hwy::bfloat16_t*>(p)));
    else if constexpr (kScale == DType::F16)
        return hn::PromoteTo(df, hn::LoadU(hn::Rebind<hwy::float16_t, DF>(), reinterpret_cast<const hwy::float16_t*>(p)));
    else
        return hn::LoadU(df, reinterpret_cast<const float*>(p));
}

constexpr size_t kCacheLine = 64;
constexpr size_t kPrefetchAhead = 4096;

// The products of one panel's 16 rows with kTokens tokens, out (kTokens, 16) with rows of outStride:
// the hot loop.
// Per block of 32 activations, integer products (their lanes are the rows) scaled by the block's
// activation scale and the group's weight scales; per group, the bias times the group's sum.
// 4 bits: a byte's low nibble meets the even activation, its high nibble the odd one; a pair sum
// is at most 2 * 15 * 127 and a block adds 8 of them, within int16.
// 8 bits: codes are stored as q - 128 for the signed byte product; the bias makes up for it.
// MXFP4 (kFp4): 4-bit codes looked up in kFp4Codes (at most 24, so int16 holds two units' pair sums).
template <int kBits, bool kFp4, DType kScale, int kTokens, class D8>
HWY_INLINE void PanelTile(D8 d8, const std::byte* panel, const PanelLayout& layout, const QuantizedActivations& x,
                          const int64_t* tokens, float* out, int64_t outStride) {
    constexpr size_t kUnitsPerBlock = kBits == 4 ? 4 : 8; // 4 code bytes per row each
    constexpr size_t kMaxParts = 4;
    const hn::RebindToSigned<D8> di8;
    const hn::Repartition<uint16_t, D8> du16;
    const hn::Repartition<int16_t, D8> di16;
    const hn::Repartition<int32_t, D8> di32;
    const hn::Repartition<float, D8> df;
    const size_t lanes = hn::Lanes(d8);
    const size_t rowLanes = hn::Lanes(df);
    const size_t parts = PanelLayout::kUnitBytes / lanes; // a unit: one vector of 16 rows, or 2 of 8, or 4 of 4
    const size_t scaleSize = layout.scaleBytes / PanelLayout::kRows;
    const int64_t blocksPerGroup = x.groupSize / QuantizedActivations::kBlock;
    const int8_t* codes[kTokens];
    const float* scales[kTokens];
    const float* sums[kTokens];
    for (int j = 0; j < kTokens; ++j) {
        codes[j] = x.codes.data() + tokens[j] * x.stride;
        scales[j] = x.scales.data() + tokens[j] * x.blocks();
        sums[j] = x.sums.data() + tokens[j] * x.groups();
    }
    const auto fp4Codes = hn::LoadDup128(d8, kFp4Codes);
    // Byte nibbles as the codes they stand for.
    const auto codesOf = [&](auto nibbles) { return kFp4 ? hn::TableLookupBytes(fp4Codes, nibbles) : nibbles; };
    hn::Vec<decltype(df)> acc[kTokens][kMaxParts];
    for (int j = 0; j < kTokens; ++j)
        for (size_t h = 0; h < kMaxParts; ++h)
            acc[j][h] = hn::Zero(df);
    for (int64_t g = 0; g < layout.groups; ++g) {
        const std::byte* group = panel + size_t(g) * layout.groupBytes;
        // The hardware prefetcher stops at page boundaries; one token's stream of weights would
        // then wait on memory at every page.
        for (size_t line = 0; line < layout.groupBytes; line += kCacheLine)
            __builtin_prefetch(group + kPrefetchAhead + line);
        for (size_t h = 0; h < parts; ++h) {
            const std::byte* scaleBytes = group + layout.groupCodeBytes + h * rowLanes * scaleSize;
            const auto rowScale = LoadScales<kScale>(df, scaleBytes);
            auto rowBias = kFp4 ? hn::Mul(rowScale, hn::Set(df, kFp4Bias)) : LoadScales<kScale>(df, scaleBytes + layout.scaleBytes);
            if constexpr (kBits == 8 && !kDotBytes)
                rowBias = hn::MulAdd(hn::Set(df, 128.0f), rowScale, rowBias);
            for (int64_t blockInGroup = 0; blockInGroup < blocksPerGroup; ++blockInGroup) {
                const int64_t b = g * blocksPerGroup + blockInGroup;
                const auto* unit = reinterpret_cast<const uint8_t*>(group) +
                                   size_t(blockInGroup) * kUnitsPerBlock * PanelLayout::kUnitBytes + h * lanes;
                hn::Vec<decltype(di32)> sum[kTokens];
                if constexpr (kDotBytes) {
                    // Several chains of products per token: each product waits on the one before
                    // it in its chain.
                    constexpr int kChains = kTokens >= 8 ? 1 : kTokens >= 4 ? 2 : 4;
                    hn::Vec<decltype(di32)> chain[kTokens][kChains];
                    for (int j = 0; j < kTokens; ++j)
                        for (int c = 0; c < kChains; ++c)
                            chain[j][c] = hn::Zero(di32);
                    for (size_t k = 0; k < kUnitsPerBlock; ++k) {
                        const auto bytes = hn::LoadU(d8, unit + k * PanelLayout::kUnitBytes);
                        if constexpr (kBits == 4) {
                            const size_t even = size_t(b / 2 * 64 + b % 2 * 16) + 4 * k;
                            const auto mask = hn::Set(d8, uint8_t{0x0F});
                            const auto low = codesOf(hn::And(bytes, mask));
                            const auto high =
                                codesOf(hn::And(hn::BitCast(d8, hn::ShiftRight<4>(hn::BitCast(du16, bytes))), mask));
                            for (int j = 0; j < kTokens; ++j) {
                                auto& first = chain[j][2 * k % kChains];
                                auto& second = chain[j][(2 * k + 1) % kChains];
                                first = DotBytes(first, low, Broadcast4(di8, codes[j] + even));
                                second = DotBytes(second, high, Broadcast4(di8, codes[j] + even + 32));
                            }
                        } else {
                            // Stored q - 128 back to q.
                            const auto q = hn::Xor(bytes, hn::Set(d8, uint8_t{0x80}));
                            for (int j = 0; j < kTokens; ++j) {
                                auto& c = chain[j][k % kChains];
                                c = DotBytes(c, q, Broadcast4(di8, codes[j] + b * QuantizedActivations::kBlock + 4 * k));
                            }
                        }
                    }
                    for (int j = 0; j < kTokens; ++j) {
                        sum[j] = chain[j][0];
                        for (int c = 1; c < kChains; ++c)
                            sum[j] = hn::Add(sum[j], chain[j][c]);
                    }
                } else if constexpr (kBits == 4) {
                    // Where the block's even activations start (runs of 64 are split in halves).
                    const size_t even = size_t(b / 2 * 64 + b % 2 * 16);
                    const auto mask = hn::Set(d8, uint8_t{0x0F});
                    // Units whose pair sums int16 holds.
                    constexpr size_t kWiden = kFp4 ? 2 : kUnitsPerBlock;
                    hn::Vec<decltype(di16)> pairs[kTokens];
                    for (int j = 0; j < kTokens; ++j) {
                        pairs[j] = hn::Zero(di16);
                        sum[j] = hn::Zero(di32);
                    }
                    for (size_t k = 0; k < kUnitsPerBlock; ++k) {
                        const auto bytes = hn::LoadU(d8, unit + k * PanelLayout::kUnitBytes);
                        const auto low = codesOf(hn::And(bytes, mask));
                        const auto high = codesOf(hn::And(hn::BitCast(d8, hn::ShiftRight<4>(hn::BitCast(du16, bytes))), mask));
                        for (int j = 0; j < kTokens; ++j)
                            pairs[j] = hn::Add(pairs[j],
                                               hn::Add(MulAddPairs(low, Broadcast4(di8, codes[j] + even + 4 * k)),
                                                       MulAddPairs(high, Broadcast4(di8, codes[j] + even + 32 + 4 * k))));
                        if ((k + 1) % kWiden == 0)
                            for (int j = 0; j < kTokens; ++j) {
                                sum[j] = hn::Add(sum[j], AddPairs(di32, pairs[j]));
                                pairs[j] = hn::Zero(di16);
                            }
                    }
                } else {
                    for (int j = 0; j < kTokens; ++j)
                        sum[j] = hn::Zero(di32);
                    for (size_t k = 0; k < kUnitsPerBlock; ++k) {
                        const auto shifted = hn::BitCast(di8, hn::LoadU(d8, unit + k * PanelLayout::kUnitBytes));
                        const auto magnitude = hn::BitCast(d8, hn::Abs(shifted));
                        for (int j = 0; j < kTokens; ++j) {
                            const auto x4 = Broadcast4(di8, codes[j] + b * QuantizedActivations::kBlock + 4 * k);
                            sum[j] = hn::Add(sum[j], AddPairs(di32, MulAddPairs(magnitude, SignOf(x4, shifted))));
                        }
                    }
                }
                for (int j = 0; j < kTokens; ++j)
                    acc[j][h] = hn::MulAdd(hn::ConvertTo(df, sum[j]), hn::Mul(rowScale, hn::Set(df, scales[j][b])),
                                           acc[j][h]);
            }
            for (int j = 0; j < kTokens; ++j)
                acc[j][h] = hn::MulAdd(rowBias, hn::Set(df, sums[j][g]), acc[j][h]);
        }
    }
    for (int j = 0; j < kTokens; ++j)
        for (size_t h = 0; h < parts; ++h)
            hn::StoreU(acc[j][h], df, out + j * outStride + h * rowLanes);
}

// Panel by panel, tokens a tile at a time (a panel's codes stay in L1 while they pass), then the
// four, two or one left.
template <int kBits, bool kFp4, DType kScale>
void PanelProducts(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                   int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    // Whole 64-byte units where the byte dot products are; the byte pair products of the other
    // targets stop at 32.
    const hn::CappedTag<uint8_t, kDotBytes ? PanelLayout::kUnitBytes : 32> d8;
    // Tokens a tile takes at most: as many as the registers hold.
    constexpr int kTile = kDotBytes ? 8 : 4;
    const PanelLayout layout(m);
    float part[kTile * PanelLayout::kRows];
    int64_t tokens[kTile];
    for (int64_t p = rowBegin / PanelLayout::kRows; p * PanelLayout::kRows < rowEnd; ++p) {
        const std::byte* panel = m.panels + size_t(p) * layout.panelBytes;
        const int64_t first = std::max(rowBegin, p * PanelLayout::kRows);
        const int64_t last = std::min(rowEnd, (p + 1) * PanelLayout::kRows);
        // A whole panel goes straight to y; a part of one through a buffer.
        const bool whole = last - first == PanelLayout::kRows;
        for (int64_t t = tokenBegin; t < tokenEnd;) {
            const int64_t left = tokenEnd - t;
            const int count = left >= kTile ? kTile : left >= 4 ? 4 : left >= 2 ? 2 : 1;
            for (int j = 0; j < count; ++j)
                tokens[j] = t + j;
            float* out = whole ? y + t * yStride + first : part;
            const int64_t outStride = whole ? yStride : PanelLayout::kRows;
            if (count == kTile)
                PanelTile<kBits, kFp4, kScale, kTile>(d8, panel, layout, x, tokens, out, outStride);
            else if (count == 4)
                PanelTile<kBits, kFp4, kScale, 4>(d8, panel, layout, x, tokens, out, outStride);
            else if (count == 2)
                PanelTile<kBits, kFp4, kScale, 2>(d8, panel, layout, x, tokens, out, outStride);
            else
                PanelTile<kBits, kFp4, kScale, 1>(d8, panel, layout, x, tokens, out, outStride);
            if (!whole)
                for (int j = 0; j < count; ++j)
                    for (int64_t r = first; r < last; ++r)
                        y[(t + j) * yStride + r] = part[j * PanelLayout::kRows + r - p * PanelLayout::kRows];
            t += count;
        }
    }
}

template <int kBits>
void PanelProductsOf(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                     int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    switch (m.scaleType) {
    case DType::BF16: return PanelProducts<kBits, false, DType::BF16>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    case DType::F16: return PanelProducts<kBits, false, DType::F16>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    default: return PanelProducts<kBits, false, DType::F32>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    }
}

void AffineProduct(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                   int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    if (m.mxfp4())
        PanelProducts<4, true, DType::BF16>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    else if (m.bits == 8)
        PanelProductsOf<8>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
    else
        PanelProductsOf<4>(m, x, rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
}

void QuantizeGroups(const float* x, QuantizedActivations& q, int64_t token, int64_t groupBegin, int64_t groupEnd) {
    constexpr int64_t kBlock = QuantizedActivations::kBlock;
    const hn::CappedTag<float, 8> df;
    const hn::RebindToSigned<decltype(df)> di32;
    const hn::Rebind<int8_t, decltype(df)> di8;
    const int64_t lanes = int64_t(hn::Lanes(df));
    const int64_t blocksPerGroup = q.groupSize / kBlock;
    int8_t* codes = q.codes.data() + token * q.stride;
    float* scales = q.scales.data() + token * q.blocks();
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
            scales[b] = scale;
            // Its own statement: never fused into a multiply-add, so that it rounds as the twin does.
            const float blockSum = scale * float(hn::GetLane(hn::SumOfLanes(di32, total)));
            groupSum += blockSum;
        }
        q.sums[size_t(token * q.groups() + g)] = groupSum;
    }
}

} // namespace HWY_NAMESPACE
} // namespace llm
#if HWY_TARGET == HWY_AVX3_DL
HWY_POP_ATTRIBUTES
#else
HWY_AFTER_NAMESPACE();
#endif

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
