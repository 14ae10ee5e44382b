/*
 * Runs the SIMD kernels beside plain scalar twins on the same random data and compares the
 * results, repeating most comparisons on each instruction set the machine offers. Helpers build
 * the inputs: random floats, activations quantised by either version, and a matrix that owns both
 * its MLX buffers and its packed panels. The quantiser, product and attention twins run once,
 * before dispatch is switched, so each target faces the same reference. Quantised codes, selected
 * indices and half floats must match exactly, while most sums get a tolerance that grows with the
 * size of their terms, since cancellation can leave a small result with a comparatively large
 * rounding error.
 */
#include "ScalarTwins.h"

#include "llm/kernels/AffineKernels.h"
#include "llm/kernels/AttentionKernels.h"
#include "llm/kernels/Panels.h"
#include "llm/kernels/VectorKernels.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <random>

namespace llm {
namespace {

// Runs `check` once on every instruction set this machine runs (the dispatch follows the choice).
template <class Check>
void onEveryTarget(Check check) {
    for (const uint32_t target : hwy::SupportedAndGeneratedTargets()) {
        // Narrows dispatch to this one target, so the kernels called in `check` take its code
        // path. The trace below adds the target's name to failures reported meanwhile.
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        check();
    }
    // Zero lifts the restriction. Without it, tests that run later in this process would stay on
    // the last target tried.
    hwy::SetSupportedTargetsForTest(0);
}

// Values come from the caller's generator, so adding, dropping or moving a call within a test
// changes the data that follow it. `spread` is a standard deviation, not a limit.
std::vector<float> randomValues(std::mt19937& random, size_t n, float spread) {
    std::normal_distribution<float> normal(0.0f, spread);
    std::vector<float> values(n);
    for (float& v : values)
        v = normal(random);
    return values;
}

// Activations whose blocks differ in size by orders of magnitude, one of them all zeros.
std::vector<float> activations(std::mt19937& random, int64_t tokens, int64_t cols) {
    std::vector<float> x = randomValues(random, size_t(tokens * cols), 1.0f);
    // The factor goes by block, counted over the whole array and not afresh for each token. Blocks
    // 3, 8, 13 and so on become zero, which drives the quantiser into its zero-magnitude case.
    const float spreads[] = {1.0f, 1e-3f, 40.0f, 0.0f, 3.0f};
    for (size_t i = 0; i < x.size(); ++i)
        x[i] *= spreads[i / QuantizedActivations::kBlock % 5];
    return x;
}

// A random MLX-quantised matrix with scales and biases that every scale type holds exactly (U8:
// MXFP4's E8M0 scales around 2^-5, no biases), packed into panels as the model does at load (the
// MLX view stays readable for the twins).
struct RandomMatrix {
    // `m` holds raw pointers into these vectors, so they must outlive its use and keep their size.
    // A copied RandomMatrix would have an `m` that still points into the original.
    std::vector<uint8_t> codes;
    std::vector<std::byte> scales, biases, panels;
    Matrix m;

    RandomMatrix(std::mt19937& random, int64_t rows, int64_t cols, int bits, int groupSize, DType scaleType) {
        codes.resize(size_t(rows * cols * bits / 8));
        for (uint8_t& c : codes)
            c = uint8_t(random());
        // One scale per group, numbered row after row: 19 rows of 416 columns in groups of 32 give
        // 247.
        const size_t groups = size_t(rows * cols / groupSize);
        scales.resize(groups * dtypeSize(scaleType));
        biases.resize(scaleType == DType::U8 ? 0 : scales.size());
        for (size_t g = 0; g < groups; ++g) {
            if (scaleType == DType::U8) {
                // Bytes run from 118 to 126. The scalar twin reads byte s as 2^(s-128) and applies
                // it to doubled values, so the middle byte, 122, stands for a scale of 2^-5.
                scales[g] = std::byte(118 + g % 9);
                continue;
            }
            const float scale = 0.01f * float(1 + g % 7);
            // Scales cycle through seven values and biases through five, so a pairing comes back
            // after 35 groups. The last factor is 1 for 4-bit codes and 16 for 8-bit ones, which
            // keeps the bias in proportion to the wider code range.
            const float bias = -0.05f * float(g % 5) * float(1 << (bits - 4));
            store(scales, g, scale, scaleType);
            store(biases, g, bias, scaleType);
        }
        m.rows = rows;
        m.cols = cols;
        m.dtype = DType::U32;
        m.data = codes.data();
        m.bits = bits;
        m.groupSize = groupSize;
        m.scaleType = scaleType;
        m.scales = scales.data();
        // A null pointer makes the twin skip its bias loop.
        m.biases = biases.empty() ? nullptr : biases.data();
        // The layout is derived from `m`, so the fields above have to be filled in first.
        // `m.panels` is set once packing has filled the buffer.
        const PanelLayout layout(m);
        panels.resize(layout.bytes());
        packPanels(m, 0, layout.panels, panels.data());
        m.panels = panels.data();
    }

    // Shares the buffers of `m` and drops just the panels pointer, so a reader has to take the MLX
    // codes. The view must not outlive this object.
    Matrix mlxView() const {
        Matrix view = m;
        view.panels = nullptr;
        return view;
    }

    static void store(std::vector<std::byte>& to, size_t i, float value, DType type) {
        // Clearing the low 16 bits leaves the sign, eight exponent bits and seven mantissa bits
        // that BF16 has. 0.01f, which is 0x3c23d70a, becomes 0x3c230000, about 0.009949.
        const uint32_t bits = std::bit_cast<uint32_t>(value) & 0xffff0000u; // exact in bf16
        if (type == DType::F32) {
            reinterpret_cast<float*>(to.data())[i] = std::bit_cast<float>(bits);
        } else if (type == DType::BF16) {
            reinterpret_cast<uint16_t*>(to.data())[i] = uint16_t(bits >> 16);
        } else {
            // A half has ten mantissa bits, so the seven kept above fit. The nonzero scales and
            // biases made here also lie within its normal range, so nothing is rounded.
            reinterpret_cast<uint16_t*>(to.data())[i] = floatToF16(std::bit_cast<float>(bits));
        }
    }
};

// Quantises token by token with the kernel or the twin, as `simd` says. `x` holds the tokens one
// after another without gaps, and each call gets a pointer to its own token's first value.
QuantizedActivations quantize(const std::vector<float>& x, int64_t tokens, int64_t cols, int groupSize,
                              CodeOrder order, bool simd) {
    QuantizedActivations q;
    q.shape(tokens, cols, groupSize, order);
    // The split order can leave gaps. With 96 columns, columns 64 to 95 go to positions 64 to 79
    // and 96 to 111, and the twin never writes 80 to 95. Zeroing first lets whole code vectors be
    // compared.
    std::fill(q.codes.begin(), q.codes.end(), int8_t(0));
    for (int64_t t = 0; t < tokens; ++t) {
        // In two calls, as the tasks of a step each quantise their own groups.
        const int64_t split = q.groups() / 2;
        for (const auto& [begin, end] : {std::pair{int64_t(0), split}, std::pair{split, q.groups()}})
            (simd ? quantizeGroups : twin::quantizeGroups)(x.data() + t * cols, q, t, begin, end);
    }
    return q;
}

TEST(KernelTwinTest, QuantisedActivationsMatchTheTwinExactly) {
    std::mt19937 random(3);
    constexpr int64_t kTokens = 3;
    for (const CodeOrder order : {CodeOrder::Natural, CodeOrder::NibbleSplit})
        for (const int groupSize : {32, 64, 128}) {
            SCOPED_TRACE("group " + std::to_string(groupSize) + (order == CodeOrder::Natural ? " natural" : " split"));
            const int64_t cols = 3 * groupSize; // 96 ends in half a run of 64
            const std::vector<float> x = activations(random, kTokens, cols);
            const QuantizedActivations expected = quantize(x, kTokens, cols, groupSize, order, false);
            onEveryTarget([&] {
                const QuantizedActivations q = quantize(x, kTokens, cols, groupSize, order, true);
                // No tolerance here: the twin does the same arithmetic in float, so a kernel that
                // rounds or adds in another order fails on scales or sums.
                EXPECT_EQ(q.codes, expected.codes);
                EXPECT_EQ(q.scales, expected.scales);
                EXPECT_EQ(q.sums, expected.sums);
            });
        }
}

// `cols` has to be a multiple of `groupSize`, since group counts come from a plain division: 416
// is 13 groups of 32, and 384 is 6 of 64 or 3 of 128.
struct Shape {
    int bits;
    int groupSize;
    DType scaleType;
    int64_t cols; // 416: rows of 4-bit codes end in half a 32-byte vector
};

// Both code widths meet all three group sizes and all three float types, though not in every
// combination.
constexpr Shape kShapes[] = {{4, 32, DType::BF16, 416}, {4, 64, DType::F16, 384},  {4, 128, DType::F32, 384},
                             {8, 32, DType::F32, 416},  {8, 64, DType::BF16, 384}, {8, 128, DType::F16, 384},
                             {4, 32, DType::U8, 416}}; // U8: MXFP4

// Rows and tokens that leave short last tiles and panels, in sub-ranges as the tasks of a step
// ask for them: one token, a few (rows read in turn), and many (rows turned into panels).
TEST(KernelTwinTest, AffineProductsMatchTheTwin) {
    std::mt19937 random(5);
    constexpr int64_t kRows = 19, kTokens = 11;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE("bits " + std::to_string(shape.bits) + " group " + std::to_string(shape.groupSize));
        const int64_t kCols = shape.cols;
        const RandomMatrix w(random, kRows, kCols, shape.bits, shape.groupSize, shape.scaleType);
        const std::vector<float> x = activations(random, kTokens, kCols);
        // The twin quantises here, so a mismatch below points at the product and not at the SIMD
        // quantiser.
        const QuantizedActivations q = quantize(x, kTokens, kCols, shape.groupSize, w.m.codeOrder(), false);
        std::vector<float> expected(size_t(kTokens * kRows));
        twin::affineProduct(w.mlxView(), q, 0, kRows, 0, kTokens, expected.data(), kRows);
        // Each product's scale: the sum of its terms' magnitudes, 8-bit codes counted from -128.
        std::vector<float> rows(kCols), mlxRow(kCols);
        std::vector<double> magnitude(expected.size(), 0.0);
        for (int64_t r = 0; r < kRows; ++r) {
            dequantizeRow(w.m, r, rows.data());
            dequantizeRow(w.mlxView(), r, mlxRow.data());
            // The panels must give back exactly the weights of the MLX layout. The magnitudes
            // below are built from them, so a packing error shows up here first.
            EXPECT_EQ(rows, mlxRow) << "row " << r << " read from the panels";
            for (int64_t t = 0; t < kTokens; ++t)
                for (int64_t i = 0; i < kCols; ++i) {
                    const double value = x[size_t(t * kCols + i)];
                    // 0.07 is the largest float scale RandomMatrix makes, so 128 * 0.07 bounds
                    // what an offset of 128 in the code adds to a term. The allowance stays above
                    // zero wherever the activation is nonzero, even if the weight is zero.
                    magnitude[size_t(t * kRows + r)] += std::abs(rows[size_t(i)] * value) + 128 * 0.07 * std::abs(value);
                }
        }
        onEveryTarget([&] {
            for (const auto& [rowBegin, rowEnd, tokenBegin, tokenEnd] :
                 {std::array<int64_t, 4>{0, kRows, 0, kTokens}, {2, 9, 1, 4}, {3, 4, 2, 3}, {0, kRows, 4, 5},
                  {5, 18, 1, 10}}) {
                // NaN marks the entries not yet written. Results go to their place in the full
                // token-by-row grid, so a product over rows 2 to 8 and tokens 1 to 3 must leave
                // the rest NaN.
                std::vector<float> y(expected.size(), NAN);
                affineProduct(w.m, q, rowBegin, rowEnd, tokenBegin, tokenEnd, y.data(), kRows);
                for (int64_t t = 0; t < kTokens; ++t)
                    for (int64_t r = 0; r < kRows; ++r) {
                        const size_t i = size_t(t * kRows + r);
                        if (r < rowBegin || r >= rowEnd || t < tokenBegin || t >= tokenEnd)
                            EXPECT_TRUE(std::isnan(y[i])) << "wrote outside its range: row " << r << " token " << t;
                        else
                            EXPECT_NEAR(y[i], expected[i], 1e-6 * magnitude[i]) << "row " << r << " token " << t;
                    }
            }
        });
    }
}

// Against the float product with unquantised activations, the only error left is each
// activation's rounding to its block's int8 step: at most half a step times |w|.
TEST(KernelTwinTest, Int8ProductsStayWithinTheActivationRounding) {
    std::mt19937 random(8);
    constexpr int64_t kRows = 6, kTokens = 3;
    for (const Shape& shape : kShapes) {
        const int64_t kCols = shape.cols;
        SCOPED_TRACE("bits " + std::to_string(shape.bits) + " group " + std::to_string(shape.groupSize));
        const RandomMatrix w(random, kRows, kCols, shape.bits, shape.groupSize, shape.scaleType);
        const std::vector<float> x = randomValues(random, kTokens * kCols, 1.0f);
        // Quantiser and product both come from the kernels this time, on the target that dispatch
        // picks by itself, so the bound covers the whole path.
        const QuantizedActivations q = quantize(x, kTokens, kCols, shape.groupSize, w.m.codeOrder(), true);
        std::vector<float> y(kTokens * kRows);
        affineProduct(w.m, q, 0, kRows, 0, kTokens, y.data(), kRows);
        std::vector<float> row(kCols);
        for (int64_t r = 0; r < kRows; ++r) {
            dequantizeRow(w.m, r, row.data());
            for (int64_t t = 0; t < kTokens; ++t) {
                double exact = 0, bound = 0, magnitude = 0;
                for (int64_t i = 0; i < kCols; ++i) {
                    const double value = x[size_t(t * kCols + i)];
                    exact += row[size_t(i)] * value;
                    magnitude += std::abs(row[size_t(i)] * value) + 128 * 0.07 * std::abs(value);
                    // A block whose largest magnitude is 2.54 has a step of 0.02, so each of its
                    // activations is off by at most 0.01 and adds at most 0.01 * |w|. The bias
                    // part is covered too, because the group sums are taken from the rounded
                    // codes.
                    bound += std::abs(row[size_t(i)]) * q.scales[size_t(t * q.blocks() + i / QuantizedActivations::kBlock)] / 2;
                }
                EXPECT_NEAR(y[size_t(t * kRows + r)], exact, bound + 1e-6 * magnitude) << "row " << r << " token " << t;
            }
        }
    }
}

// |actual - expected| <= relative * scale, element by element.
void expectClose(const std::vector<float>& actual, const std::vector<float>& expected,
                 const std::vector<float>& scale, double relative) {
    // A size mismatch leaves this helper at once, as the loop would read past the shorter vector,
    // but the calling test goes on. `scale` must be as long as the other two. Where it is zero,
    // the values have to be equal.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], relative * scale[i]) << "element " << i;
}

// Takes its argument by value, so the caller's vector keeps its signs.
std::vector<float> absolute(std::vector<float> values) {
    for (float& v : values)
        v = std::abs(v);
    return values;
}

TEST(KernelTwinTest, VectorKernelsMatchTheTwin) {
    std::mt19937 random(13);
    constexpr int64_t kN = 37; // whole vectors and a tail
    const std::vector<float> gate = randomValues(random, kN, 6.0f);
    const std::vector<float> up = randomValues(random, kN, 1.0f);
    const std::vector<float> weight = randomValues(random, kN, 1.0f);
    // Float GELU cancels in 1 + tanh for negative inputs: its error scales with |gate * up|
    // (|gate|, or gate² for ReLU², ungated).
    std::vector<float> gatedScale(kN), ungatedScale(kN);
    for (int64_t i = 0; i < kN; ++i) {
        const float g = gate[size_t(i)];
        // The second factor allows for ReLU². With g = 3 and up = 0.5 the scale is 1.5 * 3 = 4.5,
        // the size of the output 9 * 0.5. Below |g| = 1 it stays at |g * up|.
        gatedScale[size_t(i)] = std::abs(g * up[size_t(i)]) * std::max(1.0f, std::abs(g));
        ungatedScale[size_t(i)] = std::max(std::abs(g), g * g);
    }
    // Long enough for the ternary dot's four-vector steps, single vectors and a tail.
    constexpr int64_t kTernaryN = 150;
    const std::vector<float> ternaryX = randomValues(random, kTernaryN, 1.0f);
    // Each byte carries four two-bit fields, and the shifts below read them one at a time. Random
    // bytes also contain the field value 3, which the twin weighs as 2, so the kernel has to agree
    // on that as well.
    std::vector<uint8_t> packed(kTernaryN);
    for (uint8_t& byte : packed)
        byte = uint8_t(random() & 0xff);
    onEveryTarget([&] {
        for (const unsigned shift : {0u, 2u, 4u, 6u})
            EXPECT_NEAR(ternaryDot(packed.data(), shift, ternaryX.data(), kTernaryN),
                        twin::ternaryDot(packed.data(), shift, ternaryX.data(), kTernaryN), 1e-4);
        for (const Activation activation : {Activation::Silu, Activation::GeluTanh, Activation::Relu2, Activation::Gelu}) {
            std::vector<float> out(kN), expected(kN);
            gatedActivation(activation, gate.data(), up.data(), out.data(), kN);
            twin::gatedActivation(activation, gate.data(), up.data(), expected.data(), kN);
            expectClose(out, expected, gatedScale, 1e-6);
            // A null `up` asks for the bare activation, without the gating product.
            gatedActivation(activation, gate.data(), nullptr, out.data(), kN);
            twin::gatedActivation(activation, gate.data(), nullptr, expected.data(), kN);
            expectClose(out, expected, ungatedScale, 1e-6);
        }
        // gpt-oss's clamp at a limit the random values cross on both sides.
        std::vector<float> clamped(kN), expected(kN);
        gatedActivation(Activation::ClampedSwiglu, gate.data(), up.data(), clamped.data(), kN, 1.5f);
        twin::gatedActivation(Activation::ClampedSwiglu, gate.data(), up.data(), expected.data(), kN, 1.5f);
        // Bounds the output: the sigmoid is below 1, and clamping never makes `gate` or `up`
        // larger in magnitude.
        std::vector<float> clampedScale(kN);
        for (int64_t i = 0; i < kN; ++i)
            clampedScale[size_t(i)] = std::abs(gate[size_t(i)]) * (std::abs(up[size_t(i)]) + 1);
        expectClose(clamped, expected, clampedScale, 1e-6);
        // softcap works in place, so kernel and twin each get their own copy of the input.
        std::vector<float> capped = gate;
        expected = gate;
        softcap(capped.data(), kN, 5.0f);
        twin::softcap(expected.data(), kN, 5.0f);
        expectClose(capped, expected, absolute(expected), 1e-6);

        std::vector<float> exps = gate;
        expected = gate;
        // With the maximum as the shift, the largest element becomes exp(0) = 1 and the others
        // fall below it, so nothing overflows and the sum is at most 37.
        const float top = *std::max_element(gate.begin(), gate.end());
        EXPECT_NEAR(expSum(exps.data(), kN, top, 0.7f), twin::expSum(expected.data(), kN, top, 0.7f), 1e-5);
        expectClose(exps, expected, absolute(expected), 1e-5);

        EXPECT_NEAR(dot(gate.data(), up.data(), kN), twin::dot(gate.data(), up.data(), kN), 1e-4);
        // The maximum is one of the inputs, not a computed value, so it must match exactly.
        EXPECT_EQ(maximum(gate.data(), kN), twin::maximum(gate.data(), kN));
        std::vector<int32_t> indices, expectedIndices;
        EXPECT_NEAR(sumAtLeast(gate.data(), kN, 1.5f, &indices), twin::sumAtLeast(gate.data(), kN, 1.5f, &expectedIndices),
                    1e-5);
        EXPECT_EQ(indices, expectedIndices);

        std::vector<float> state(kN), expectedState(kN);
        // stateStep gives two results, the new state in its second argument and the returned sum,
        // and both are checked.
        EXPECT_NEAR(stateStep(gate.data(), state.data(), 0.9f, 0.3f, up.data(), weight.data(), kN),
                    twin::stateStep(gate.data(), expectedState.data(), 0.9f, 0.3f, up.data(), weight.data(), kN), 1e-4);
        expectClose(state, expectedState, absolute(expectedState), 1e-6);

        std::vector<float> normed(kN);
        expected.assign(kN, 0.0f);
        rmsNorm(gate.data(), weight.data(), kN, 1e-6f, normed.data());
        twin::rmsNorm(gate.data(), weight.data(), kN, 1e-6f, expected.data());
        expectClose(normed, expected, absolute(expected), 1e-6);
    });
}

// The scale of a sum is the same sum over magnitudes: the twin run on absolute values.
TEST(KernelTwinTest, AttentionKernelsMatchTheTwin) {
    std::mt19937 random(21);
    // Seven keys in rows of ten leave three unused slots after each query's scores.
    constexpr int64_t kCount = 7, kStride = 10;
    // Heads of whole wide vectors, of eight-float ones after them, and of single floats.
    for (const int64_t headDim : {20, 32, 40, 48, 80, 256})
        for (const int queries : {1, 2, 3, 5}) {
            SCOPED_TRACE("head " + std::to_string(headDim) + " queries " + std::to_string(queries));
            const std::vector<float> q = randomValues(random, size_t(queries * headDim), 1.0f);
            const std::vector<float> weights = randomValues(random, size_t(queries * kStride), 1.0f);
            std::vector<uint16_t> keys(size_t(kCount * headDim)), values(keys.size());
            std::vector<uint16_t> keyMagnitudes(keys.size()), valueMagnitudes(keys.size());
            const std::vector<float> k = randomValues(random, keys.size(), 2.0f);
            const std::vector<float> v = randomValues(random, keys.size(), 2.0f);
            for (size_t i = 0; i < keys.size(); ++i) {
                keys[i] = floatToF16(k[i]);
                values[i] = floatToF16(v[i]);
                // Clearing the top bit of a half takes its absolute value.
                keyMagnitudes[i] = keys[i] & 0x7fff;
                valueMagnitudes[i] = values[i] & 0x7fff;
            }
            // The unused slots keep -1 in the expected scores and 1 in the scale. A kernel that
            // writes past the seventh score is therefore caught unless it stores almost exactly
            // -1.
            std::vector<float> expectedScores(size_t(queries * kStride), -1.0f), scoreScale(expectedScores.size(), 1.0f);
            twin::keyDots(q.data(), queries, keys.data(), kCount, headDim, expectedScores.data(), kStride);
            twin::keyDots(absolute(q).data(), queries, keyMagnitudes.data(), kCount, headDim, scoreScale.data(), kStride);
            // addWeightedValues adds to what `out` already holds. Starting from random values
            // shows up a kernel that overwrites, and the scale starts from their magnitudes for
            // the same reason.
            const std::vector<float> start = randomValues(random, size_t(queries * headDim), 1.0f);
            std::vector<float> expectedOut = start, outScale = absolute(start);
            twin::addWeightedValues(weights.data(), kStride, queries, values.data(), kCount, headDim, expectedOut.data());
            twin::addWeightedValues(absolute(weights).data(), kStride, queries, valueMagnitudes.data(), kCount, headDim,
                                    outScale.data());
            onEveryTarget([&] {
                std::vector<float> scores(expectedScores.size(), -1.0f);
                keyDots(q.data(), queries, keys.data(), kCount, headDim, scores.data(), kStride);
                expectClose(scores, expectedScores, scoreScale, 1e-6);
                std::vector<float> out = start;
                addWeightedValues(weights.data(), kStride, queries, values.data(), kCount, headDim, out.data());
                expectClose(out, expectedOut, outScale, 1e-6);
            });
        }
}

TEST(KernelTwinTest, HalvesRoundToNearestEven) {
    struct Case {
        float value;
        uint16_t half;
    };
    // 65504 is the largest finite half. 65520 lies midway to 65536 and goes to infinity, while
    // 65519 goes back down. 1 + 2^-11 is midway between 0x3c00 and 0x3c01 and takes the even one,
    // and 1 + 3 * 2^-11 goes up to 0x3c02. The smallest subnormal is 2^-24, so half of it ties to
    // zero and three quarters of it rounds up. 0x1.ffcp-15 is 1023.5 such steps and carries into
    // the smallest normal, 0x0400. The sign survives when a value underflows to zero.
    const Case cases[] = {
        {1.0f, 0x3c00},          {-2.0f, 0xc000},         {65504.0f, 0x7bff},           {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},      {1e9f, 0x7c00},          {1.0f + 0x1p-11f, 0x3c00},    {1.0f + 0x3p-11f, 0x3c02},
        {0x1p-14f, 0x0400},      {0x1p-24f, 0x0001},      {0x1p-25f, 0x0000},           {0x1.8p-25f, 0x0001},
        {0x1.ffcp-15f, 0x0400},  {-0x1p-30f, 0x8000},     {INFINITY, 0x7c00},           {NAN, 0x7e00},
    };
    std::vector<float> values;
    std::vector<uint16_t> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(floatToF16(c.value), c.half) << c.value;
        values.push_back(c.value);
        expected.push_back(c.half);
    }
    // With 16 cases and 61 random values the array has 77 entries, which leaves a tail after whole
    // vectors of 4, 8 or 16.
    std::mt19937 random(4);
    for (const float v : randomValues(random, 61, 100.0f)) {
        values.push_back(v);
        expected.push_back(floatToF16(v));
        EXPECT_EQ(floatToF16(f16ToFloat(floatToF16(v))), floatToF16(v));
        // Half a unit in the last of ten mantissa bits is a relative 2^-11. That holds for normal
        // halves, from 2^-14 up; below that the step stays at 2^-24, so much smaller random values
        // would need another bound.
        EXPECT_NEAR(f16ToFloat(floatToF16(v)), v, std::abs(v) * 0x1p-11f);
    }
    onEveryTarget([&] {
        std::vector<uint16_t> halves(values.size());
        toHalves(values.data(), int64_t(values.size()), halves.data());
        EXPECT_EQ(halves, expected);
    });
}

} // namespace
} // namespace llm
