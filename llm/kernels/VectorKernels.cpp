/*
 * Vector loops over float arrays, compiled once for each Highway target and called through plain
 * functions that choose the target at run time. Most kernels hand a generic lambda to
 * ForEachVector, which runs it on vectors of at most 8 lanes and then on single elements.
 * Reductions therefore keep two totals, a vector one and a scalar tail, and join them at the end.
 * TernaryDot has its own loop over full-width vectors. The kernels use unaligned loads and stores,
 * so the arrays need no special alignment.
 */
#include "llm/kernels/VectorKernels.h"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must keep naming this
// very file. That is also why the file has no include guard around the kernels.
#define HWY_TARGET_INCLUDE "llm/kernels/VectorKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

// Code up to HWY_AFTER_NAMESPACE is compiled with the current target's instruction set; a kernel
// placed outside the pair would not be.
HWY_BEFORE_NAMESPACE();
namespace llm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::CappedTag<float, 8>;

// Runs op(d, offset) over whole vectors, then over the remaining elements one lane at a time.
template <class Op>
HWY_INLINE void ForEachVector(int64_t n, Op op) {
    // The op is instantiated for both tags and must handle either. With 8 lanes and n = 19, it
    // runs at offsets 0 and 8 as vectors, then at 16, 17 and 18 alone. No element past n is
    // touched.
    const DF df;
    const hn::CappedTag<float, 1> d1;
    const int64_t lanes = int64_t(hn::Lanes(df));
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes)
        op(df, i);
    for (; i < n; ++i)
        op(d1, i);
}

// sigmoid(x) through exp(-|x|), which never overflows.
template <class D, class V>
HWY_INLINE V Sigmoid(D d, V x) {
    // With e = exp(-|x|), r is the sigmoid of |x|, and e * r is that of -|x|. For x = -2, e is
    // about 0.135 and r about 0.881, giving 0.119.
    const auto e = hn::Exp(d, hn::Neg(hn::Abs(x)));
    const auto r = hn::Div(hn::Set(d, 1.0f), hn::Add(hn::Set(d, 1.0f), e));
    return hn::IfThenElse(hn::Ge(x, hn::Zero(d)), r, hn::Mul(e, r));
}

// The kind is a template argument, so each loop holds the arithmetic of one activation and no
// branch on it. The last branch takes whatever the others do not name; from GatedActivation only
// Relu2 gets there.
template <Activation kActivation, class D, class V>
HWY_INLINE V Activate(D d, V x) {
    if constexpr (kActivation == Activation::Silu) {
        return hn::Mul(x, Sigmoid(d, x));
    } else if constexpr (kActivation == Activation::GeluTanh) {
        // The tanh form of GELU: inner is sqrt(2 / pi) * (x + 0.044715 * x^3), and the result is x
        // / 2 * (1 + tanh(inner)), written as one multiply-add.
        const auto inner = hn::Mul(hn::Set(d, 0.7978845608028654f),
                                   hn::MulAdd(hn::Mul(hn::Set(d, 0.044715f), x), hn::Mul(x, x), x));
        const auto half = hn::Mul(hn::Set(d, 0.5f), x);
        return hn::MulAdd(half, hn::Tanh(d, inner), half);
    } else if constexpr (kActivation == Activation::Gelu) {
        // x * (1 - erfc(x / sqrt 2) / 2) for x >= 0, x * erfc(|x| / sqrt 2) / 2 below, erfc after
        // Abramowitz and Stegun 7.1.26 (error under 1.5e-7).
        const auto z = hn::Mul(hn::Abs(x), hn::Set(d, 0.7071067811865476f));
        // The polynomial in t is evaluated by Horner's rule, highest coefficient first. At x = 0,
        // t is 1 and the coefficients add up to about 1, so halfErfc is 0.5.
        const auto t = hn::Div(hn::Set(d, 1.0f), hn::MulAdd(hn::Set(d, 0.3275911f), z, hn::Set(d, 1.0f)));
        auto poly = hn::MulAdd(hn::Set(d, 1.061405429f), t, hn::Set(d, -1.453152027f));
        poly = hn::MulAdd(poly, t, hn::Set(d, 1.421413741f));
        poly = hn::MulAdd(poly, t, hn::Set(d, -0.284496736f));
        poly = hn::MulAdd(poly, t, hn::Set(d, 0.254829592f));
        const auto halfErfc = hn::Mul(hn::Mul(hn::Set(d, 0.5f), hn::Mul(poly, t)), hn::Exp(d, hn::Neg(hn::Mul(z, z))));
        // Negative x uses halfErfc directly; forming 1 minus a number near 1 there would lose the
        // small tail to rounding.
        return hn::Mul(x, hn::IfThenElse(hn::Ge(x, hn::Zero(d)), hn::Sub(hn::Set(d, 1.0f), halfErfc), halfErfc));
    } else {
        const auto positive = hn::ZeroIfNegative(x);
        return hn::Mul(positive, positive);
    }
}

// A null up gives the plain activation without a gate product. Both inputs are loaded before the
// store at the same offset, so out may be the same array as gate or up, but not a shifted overlap.
template <Activation kActivation>
void Gated(const float* gate, const float* up, float* out, int64_t n) {
    ForEachVector(n, [&](auto d, int64_t i) {
        auto y = Activate<kActivation>(d, hn::LoadU(d, gate + i));
        if (up)
            y = hn::Mul(y, hn::LoadU(d, up + i));
        hn::StoreU(y, d, out + i);
    });
}

// The gate is limited from above only, up on both sides, and up must not be null. With limit 7,
// gate 10 and up -9 become 7 and -7, and the result is about 7 * 1 * (-7 + 1) = -42.
void ClampedSwiglu(const float* gate, const float* up, float* out, int64_t n, float limit) {
    ForEachVector(n, [&](auto d, int64_t i) {
        const auto g = hn::Min(hn::LoadU(d, gate + i), hn::Set(d, limit));
        const auto u = hn::Min(hn::Max(hn::LoadU(d, up + i), hn::Set(d, -limit)), hn::Set(d, limit));
        const auto glu = hn::Mul(g, Sigmoid(d, hn::Mul(hn::Set(d, 1.702f), g)));
        hn::StoreU(hn::Mul(glu, hn::Add(u, hn::Set(d, 1.0f))), d, out + i);
    });
}

// Turns the run-time kind into a template choice once per call, outside the loops. There is no
// default: a new enumerator needs its own case, or out is left unwritten. limit matters to
// ClampedSwiglu alone.
void GatedActivation(Activation activation, const float* gate, const float* up, float* out, int64_t n, float limit) {
    switch (activation) {
    case Activation::ClampedSwiglu:
        return ClampedSwiglu(gate, up, out, n, limit);
    case Activation::Silu:
        return Gated<Activation::Silu>(gate, up, out, n);
    case Activation::GeluTanh:
        return Gated<Activation::GeluTanh>(gate, up, out, n);
    case Activation::Relu2:
        return Gated<Activation::Relu2>(gate, up, out, n);
    case Activation::Gelu:
        return Gated<Activation::Gelu>(gate, up, out, n);
    }
}

// Works in place and bends values smoothly into [-cap, cap]; cap must not be zero. With cap 30, 60
// becomes 30 * tanh(2), about 28.9, while values near zero hardly change.
void Softcap(float* x, int64_t n, float cap) {
    ForEachVector(n, [&](auto d, int64_t i) {
        const auto v = hn::LoadU(d, x + i);
        hn::StoreU(hn::Mul(hn::Set(d, cap), hn::Tanh(d, hn::Div(v, hn::Set(d, cap)))), d, x + i);
    });
}

// Overwrites x with exp((x - shift) * scale) and returns the sum, leaving any division by it to
// the caller. With shift at the maximum and a positive scale no exponent is above 0, so nothing
// overflows: {1, 3} with shift 3 and scale 0.5 becomes {0.368, 1}, sum 1.368.
float ExpSum(float* x, int64_t n, float shift, float scale) {
    const DF df;
    auto total = hn::Zero(df);
    float tail = 0;
    // The choice is made by if constexpr because a one-lane value and total can have different
    // vector types; an ordinary if would have to compile both additions.
    ForEachVector(n, [&](auto d, int64_t i) {
        const auto e = hn::Exp(d, hn::Mul(hn::Sub(hn::LoadU(d, x + i), hn::Set(d, shift)), hn::Set(d, scale)));
        hn::StoreU(e, d, x + i);
        if constexpr (hn::MaxLanes(d) == 1)
            tail += hn::GetLane(e);
        else
            total = hn::Add(total, e);
    });
    return hn::GetLane(hn::SumOfLanes(df, total)) + tail;
}

// Returns 0 for n = 0. Products are grouped by lane, so the rounding can differ from a sum taken
// in order.
float Dot(const float* a, const float* b, int64_t n) {
    const DF df;
    auto total = hn::Zero(df);
    float tail = 0;
    ForEachVector(n, [&](auto d, int64_t i) {
        if constexpr (hn::MaxLanes(d) == 1)
            tail += a[i] * b[i];
        else
            total = hn::MulAdd(hn::LoadU(d, a + i), hn::LoadU(d, b + i), total);
    });
    return hn::GetLane(hn::SumOfLanes(df, total)) + tail;
}

// Needs n of at least 1, since x[0] is read up front. Seeding both maxima with it keeps an unused
// one from winning: starting at 0 would give 0 for an all-negative array.
float Maximum(const float* x, int64_t n) {
    const DF df;
    auto largest = hn::Set(df, x[0]);
    float tail = x[0];
    ForEachVector(n, [&](auto d, int64_t i) {
        if constexpr (hn::MaxLanes(d) == 1)
            tail = std::max(tail, x[i]);
        else
            largest = hn::Max(largest, hn::LoadU(d, x + i));
    });
    return std::max(hn::GetLane(hn::MaxOfLanes(df, largest)), tail);
}

// The threshold itself counts as kept: {0.1, 0.5, 0.3} with threshold 0.3 gives 0.8 and indices 1,
// 2. Indices are appended in rising order without clearing the vector, and null skips them. They
// are int32, so n has to fit.
float SumAtLeast(const float* x, int64_t n, float threshold, std::vector<int32_t>* indices) {
    const DF df;
    auto total = hn::Zero(df);
    float tail = 0;
    ForEachVector(n, [&](auto d, int64_t i) {
        const auto v = hn::LoadU(d, x + i);
        const auto kept = hn::Ge(v, hn::Set(d, threshold));
        if constexpr (hn::MaxLanes(d) == 1)
            tail += hn::GetLane(hn::IfThenElseZero(kept, v));
        else
            total = hn::Add(total, hn::IfThenElseZero(kept, v));
        // Lanes are searched one by one only where the vector has a kept value, which is cheap
        // when few pass.
        if (indices && !hn::AllFalse(d, kept))
            for (int64_t k = i; k < i + int64_t(hn::Lanes(d)); ++k)
                if (x[k] >= threshold)
                    indices->push_back(int32_t(k));
    });
    return hn::GetLane(hn::SumOfLanes(df, total)) + tail;
}

void RmsNorm(const float* x, const float* weight, int64_t n, float eps, float* out) {
    const DF df;
    auto squares = hn::Zero(df);
    float tail = 0;
    ForEachVector(n, [&](auto d, int64_t i) {
        const auto v = hn::LoadU(d, x + i);
        if constexpr (hn::MaxLanes(d) == 1)
            tail += hn::GetLane(v) * hn::GetLane(v);
        else
            squares = hn::MulAdd(v, v, squares);
    });
    const float sum = hn::GetLane(hn::SumOfLanes(df, squares)) + tail;
    // eps is added to the mean square under the root, so a positive eps keeps the scale finite for
    // an all-zero x. For {3, 4} the mean square is 12.5 and the scale about 0.283.
    const float scale = float(1.0 / std::sqrt(double(sum) / double(n) + double(eps)));
    // The scale is complete before anything is written, so out may be x itself.
    ForEachVector(n, [&](auto d, int64_t i) {
        hn::StoreU(hn::Mul(hn::Mul(hn::LoadU(d, x + i), hn::Set(d, scale)), hn::LoadU(d, weight + i)), d, out + i);
    });
}

// Writes to = decay * from + input * b and returns the dot of the new state with c in the same
// pass. With decay 0.5, from 4, input 2 and b 3, the new value is 8. Each element is loaded before
// it is stored, so from and to may be the same array.
float StateStep(const float* from, float* to, float decay, float input, const float* b, const float* c, int64_t n) {
    const DF df;
    auto total = hn::Zero(df);
    float tail = 0;
    ForEachVector(n, [&](auto d, int64_t i) {
        const auto v = hn::MulAdd(hn::Set(d, decay), hn::LoadU(d, from + i), hn::Mul(hn::Set(d, input), hn::LoadU(d, b + i)));
        hn::StoreU(v, d, to + i);
        if constexpr (hn::MaxLanes(d) == 1)
            tail += hn::GetLane(v) * c[i];
        else
            total = hn::MulAdd(v, hn::LoadU(d, c + i), total);
    });
    return hn::GetLane(hn::SumOfLanes(df, total)) + tail;
}

// Four accumulators of full vectors: the multiply-adds do not wait on each other.
float TernaryDot(const uint8_t* packed, unsigned shift, const float* x, int64_t n) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<uint8_t, decltype(di)> du8;
    const int64_t lanes = int64_t(hn::Lanes(df));
    // Widens one byte per lane to 32 bits, moves the wanted pair to the bottom and masks off the
    // pairs of other rows. Byte 0x24 gives pair 1 at shift 2, weight 0, and pair 2 at shift 4,
    // weight +1.
    const auto weights = [&](int64_t i) {
        const auto pairs = hn::ShiftRightSame(hn::PromoteTo(di, hn::LoadU(du8, packed + i)), int(shift));
        return hn::ConvertTo(df, hn::Sub(hn::And(pairs, hn::Set(di, 3)), hn::Set(di, 1)));
    };
    auto a0 = hn::Zero(df), a1 = hn::Zero(df), a2 = hn::Zero(df), a3 = hn::Zero(df);
    int64_t i = 0;
    for (; i + 4 * lanes <= n; i += 4 * lanes) {
        a0 = hn::MulAdd(hn::LoadU(df, x + i), weights(i), a0);
        a1 = hn::MulAdd(hn::LoadU(df, x + i + lanes), weights(i + lanes), a1);
        a2 = hn::MulAdd(hn::LoadU(df, x + i + 2 * lanes), weights(i + 2 * lanes), a2);
        a3 = hn::MulAdd(hn::LoadU(df, x + i + 3 * lanes), weights(i + 3 * lanes), a3);
    }
    // Up to three whole vectors can remain here; the loop after the reduction takes the last
    // elements singly. The matrix's scale is not applied here: dotTernary multiplies it in.
    for (; i + lanes <= n; i += lanes)
        a0 = hn::MulAdd(hn::LoadU(df, x + i), weights(i), a0);
    float total = hn::GetLane(hn::SumOfLanes(df, hn::Add(hn::Add(a0, a1), hn::Add(a2, a3))));
    for (; i < n; ++i)
        total += x[i] * float(int((packed[i] >> shift) & 3) - 1);
    return total;
}

} // namespace HWY_NAMESPACE
} // namespace llm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace llm {

// Each export builds a table of one kernel's per-target versions. It sits under HWY_ONCE so that
// the tables and the wrappers below are defined in a single pass, not once per target.
HWY_EXPORT(GatedActivation);
HWY_EXPORT(Softcap);
HWY_EXPORT(ExpSum);
HWY_EXPORT(RmsNorm);
HWY_EXPORT(Dot);
HWY_EXPORT(Maximum);
HWY_EXPORT(SumAtLeast);
HWY_EXPORT(TernaryDot);
HWY_EXPORT(StateStep);

// The dispatch picks the best compiled version the running CPU supports, through an indirect call.
// That cost is paid per call, so pass whole runs of elements. The other wrappers work the same
// way.
void gatedActivation(Activation activation, const float* gate, const float* up, float* out, int64_t n, float limit) {
    HWY_DYNAMIC_DISPATCH(GatedActivation)(activation, gate, up, out, n, limit);
}

void softcap(float* x, int64_t n, float cap) { HWY_DYNAMIC_DISPATCH(Softcap)(x, n, cap); }

float expSum(float* x, int64_t n, float shift, float scale) { return HWY_DYNAMIC_DISPATCH(ExpSum)(x, n, shift, scale); }

float dot(const float* a, const float* b, int64_t n) { return HWY_DYNAMIC_DISPATCH(Dot)(a, b, n); }

float maximum(const float* x, int64_t n) { return HWY_DYNAMIC_DISPATCH(Maximum)(x, n); }

float sumAtLeast(const float* x, int64_t n, float threshold, std::vector<int32_t>* indices) {
    return HWY_DYNAMIC_DISPATCH(SumAtLeast)(x, n, threshold, indices);
}

float ternaryDot(const uint8_t* packed, unsigned shift, const float* x, int64_t n) {
    return HWY_DYNAMIC_DISPATCH(TernaryDot)(packed, shift, x, n);
}

float stateStep(const float* from, float* to, float decay, float input, const float* b, const float* c, int64_t n) {
    return HWY_DYNAMIC_DISPATCH(StateStep)(from, to, decay, input, b, c, n);
}

void rmsNorm(const float* x, const float* weight, int64_t n, float eps, float* out) {
    HWY_DYNAMIC_DISPATCH(RmsNorm)(x, weight, n, eps, out);
}

} // namespace llm
#endif
