/*
 * Checks the fast row product against a slow one computed in double precision, for each
 * instruction set in turn. Each shape gets a small matrix of random codes with its own scales and
 * biases; prepareInput readies the vector once per matrix, and dotRow then uses it for all the
 * rows. The expected value comes from dequantizeRow, so the test shows that the two paths agree,
 * not that the dequantised values themselves are right.
 */
#include "llm/Matrix.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <random>

namespace llm {
namespace {

// The SIMD rows of every instruction set this machine runs against their scalar twin
// (dequantise, then a plain dot), on random codes, scales, biases and inputs.
TEST(MatrixTest, SimdRowsMatchTheScalarTwin) {
    struct Shape {
        int bits;
        int groupSize;
        DType scaleType;
    };
    const Shape shapes[] = {{4, 32, DType::BF16}, {4, 64, DType::F16}, {4, 128, DType::F32},
                            {8, 32, DType::F32},  {8, 64, DType::BF16}, {8, 128, DType::F16}};
    constexpr int64_t kRows = 5;
    constexpr int64_t kCols = 256;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(kCols);
    for (float& v : x)
        v = uniform(random);

    for (const uint32_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(hwy::TargetName(target)) + " bits " + std::to_string(shape.bits) + " group " +
                         std::to_string(shape.groupSize));
            // At 4 bits two codes share a byte, so 5 rows of 256 columns take 640 bytes; at 8 bits
            // they take 1280. With groups of 32 there are 40 scales and as many biases.
            std::vector<uint8_t> codes(size_t(kRows * kCols * shape.bits / 8));
            for (uint8_t& c : codes)
                c = uint8_t(random());
            const size_t groups = size_t(kRows * kCols / shape.groupSize);
            std::vector<std::byte> scales(groups * dtypeSize(shape.scaleType));
            std::vector<std::byte> biases(scales.size());
            for (size_t g = 0; g < groups; ++g) {
                // Values that every scale type holds exactly.
                const float scale = 0.01f * float(1 + g % 7);
                const float bias = -0.05f * float(g % 5);
                // Clearing the low 16 bits leaves a float whose upper half carries the whole
                // value, so BF16 can store that half and F32 the full word without any rounding.
                const uint32_t scaleBits = std::bit_cast<uint32_t>(scale) & 0xffff0000u;
                const uint32_t biasBits = std::bit_cast<uint32_t>(bias) & 0xffff0000u;
                if (shape.scaleType == DType::F32) {
                    reinterpret_cast<float*>(scales.data())[g] = std::bit_cast<float>(scaleBits);
                    reinterpret_cast<float*>(biases.data())[g] = std::bit_cast<float>(biasBits);
                } else if (shape.scaleType == DType::BF16) {
                    reinterpret_cast<uint16_t*>(scales.data())[g] = uint16_t(scaleBits >> 16);
                    reinterpret_cast<uint16_t*>(biases.data())[g] = uint16_t(biasBits >> 16);
                } else {
                    // Half-precision bit patterns written directly: 0x2000 is 2^-7 and 0x100 adds
                    // a quarter of that, so g % 7 == 4 gives 0x2400, which is 2^-6. The biases do
                    // the same with the sign bit set.
                    reinterpret_cast<uint16_t*>(scales.data())[g] = uint16_t(0x2000 + g % 7 * 0x100); // small halves
                    reinterpret_cast<uint16_t*>(biases.data())[g] = uint16_t(0xa000 + g % 5 * 0x100);
                }
            }
            Matrix m;
            m.rows = kRows;
            m.cols = kCols;
            m.dtype = DType::U32;
            // The matrix is handed raw pointers, so the three vectors must stay alive and keep
            // their size until the last dotRow.
            m.data = codes.data();
            m.bits = shape.bits;
            m.groupSize = shape.groupSize;
            m.scaleType = shape.scaleType;
            m.scales = scales.data();
            m.biases = biases.data();

            RowInput input;
            prepareInput(m, x.data(), input);
            std::vector<float> row(kCols);
            for (int64_t r = 0; r < kRows; ++r) {
                dequantizeRow(m, r, row.data());
                double expected = 0;
                double magnitude = 0;
                for (int64_t i = 0; i < kCols; ++i) {
                    expected += double(row[size_t(i)]) * double(x[size_t(i)]);
                    // Products of opposite sign can cancel to a sum near zero, so the tolerance
                    // follows the sum of their absolute values and not the result.
                    magnitude += std::abs(double(row[size_t(i)]) * double(x[size_t(i)]));
                }
                EXPECT_NEAR(dotRow(m, r, input), expected, 1e-5 * magnitude) << "row " << r;
            }
        }
    }
    // Zero lifts the restriction, so later tests in this process can use all the supported targets
    // again.
    hwy::SetSupportedTargetsForTest(0);
}

} // namespace
} // namespace llm
