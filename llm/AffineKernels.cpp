#include "llm/AffineKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "llm/AffineKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace llm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Each group's integer dot is scaled as a vector, so the only horizontal sum is the row's last.
float DotAffine4(const uint8_t* codes, const void* scales, const void* biases, DType scaleType, int64_t groups,
                 int groupSize, const float* even, const float* odd, const float* sums) {
    const hn::CappedTag<float, 16> df; // every group size is a multiple of the lanes
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<uint8_t, decltype(df)> d8;
    const size_t lanes = hn::Lanes(df);
    const size_t half = size_t(groupSize) / 2;
    const auto lowMask = hn::Set(di, 15);
    auto total = hn::Zero(df);
    float biasTerm = 0;
    for (int64_t g = 0; g < groups; ++g) {
        const size_t base = size_t(g) * half;
        auto lowAcc = hn::Zero(df);
        auto highAcc = hn::Zero(df);
        for (size_t i = 0; i < half; i += lanes) {
            const auto bytes = hn::PromoteTo(di, hn::LoadU(d8, codes + base + i));
            lowAcc = hn::MulAdd(hn::ConvertTo(df, hn::And(bytes, lowMask)), hn::LoadU(df, even + base + i), lowAcc);
            highAcc = hn::MulAdd(hn::ConvertTo(df, hn::ShiftRight<4>(bytes)), hn::LoadU(df, odd + base + i), highAcc);
        }
        total = hn::MulAdd(hn::Set(df, loadFloat(scales, scaleType, size_t(g))), hn::Add(lowAcc, highAcc), total);
        biasTerm += loadFloat(biases, scaleType, size_t(g)) * sums[g];
    }
    return hn::GetLane(hn::SumOfLanes(df, total)) + biasTerm;
}

float DotAffine8(const uint8_t* codes, const void* scales, const void* biases, DType scaleType, int64_t groups,
                 int groupSize, const float* x, const float* sums) {
    const hn::CappedTag<float, 16> df; // every group size is a multiple of the lanes
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<uint8_t, decltype(df)> d8;
    const size_t lanes = hn::Lanes(df);
    auto total = hn::Zero(df);
    float biasTerm = 0;
    for (int64_t g = 0; g < groups; ++g) {
        const size_t base = size_t(g) * size_t(groupSize);
        auto acc = hn::Zero(df);
        for (size_t i = 0; i < size_t(groupSize); i += lanes)
            acc = hn::MulAdd(hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, codes + base + i))),
                             hn::LoadU(df, x + base + i), acc);
        total = hn::MulAdd(hn::Set(df, loadFloat(scales, scaleType, size_t(g))), acc, total);
        biasTerm += loadFloat(biases, scaleType, size_t(g)) * sums[g];
    }
    return hn::GetLane(hn::SumOfLanes(df, total)) + biasTerm;
}

} // namespace HWY_NAMESPACE
} // namespace llm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace llm {

HWY_EXPORT(DotAffine4);
HWY_EXPORT(DotAffine8);

float dotAffine4(const uint8_t* codes, const void* scales, const void* biases, DType scaleType, int64_t groups,
                 int groupSize, const float* even, const float* odd, const float* sums) {
    return HWY_DYNAMIC_DISPATCH(DotAffine4)(codes, scales, biases, scaleType, groups, groupSize, even, odd, sums);
}

float dotAffine8(const uint8_t* codes, const void* scales, const void* biases, DType scaleType, int64_t groups,
                 int groupSize, const float* x, const float* sums) {
    return HWY_DYNAMIC_DISPATCH(DotAffine8)(codes, scales, biases, scaleType, groups, groupSize, x, sums);
}

} // namespace llm
#endif
