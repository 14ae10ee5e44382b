/*
 * Decodes weights where they lie in memory and either dots one row with a float vector or expands
 * it to floats. The element readers codeAt, e8m0 and quantizedWeight sit at the bottom; dotRow
 * picks one of three dot routines from the matrix's dtype. dotRow and rowRange work on the data
 * pointer alone, while dequantizeRow turns to the panels as soon as they are set. Scales and
 * biases are indexed by group across the whole matrix, so each reader adds row * groups to the
 * group's place in its row.
 */
#include "llm/kernels/Matrix.h"

#include "llm/Error.h"
#include "llm/kernels/Panels.h"
#include "llm/kernels/VectorKernels.h"

#include <cmath>

namespace llm {
namespace {

// Code i of a row packed LSB first (MLX's layout for every bit width).
inline uint32_t codeAt(const uint8_t* row, int64_t i, int bits) {
    // For 6-bit codes and i = 5 the code starts at bit 30: byte 3, shift 6. As 6 + 6 exceeds 8,
    // byte 4 supplies its upper four bits. Two bytes suffice for widths up to 8.
    const uint64_t bit = uint64_t(i) * uint64_t(bits);
    const uint8_t* p = row + bit / 8;
    const unsigned shift = unsigned(bit % 8);
    // The next byte only when the code crosses into it: the last code of a tensor may end the file.
    const uint32_t window = uint32_t(p[0]) | (shift + unsigned(bits) > 8 ? uint32_t(p[1]) << 8 : 0u);
    return (window >> shift) & ((1u << bits) - 1);
}

// E2M1: sign, two exponent bits, one mantissa bit.
constexpr float kFp4[16] = {0, 0.5f, 1, 1.5f, 2, 3, 4, 6, -0.0f, -0.5f, -1, -1.5f, -2, -3, -4, -6};

// An E8M0 scale: 2^(e - 127).
float e8m0(const void* scales, size_t i) { return std::ldexp(1.0f, int(static_cast<const uint8_t*>(scales)[i]) - 127); }

// Weight i of a quantised row, g its group's index among all the matrix's groups.
float quantizedWeight(const Matrix& m, const uint8_t* codes, int64_t i, size_t g) {
    // The MXFP4 case must return first, since such a matrix has null biases and its scales are
    // exponents, not floats.
    const uint32_t code = codeAt(codes, i, m.bits);
    if (m.mxfp4())
        return kFp4[code] * e8m0(m.scales, g);
    return loadFloat(m.scales, m.scaleType, g) * float(code) + loadFloat(m.biases, m.scaleType, g);
}

float dotDense(const Matrix& m, int64_t row, const float* x) {
    // Four separate sums are kept and joined pairwise; the leftovers go to the first. With 10
    // columns, two rounds cover 0 to 7, and elements 8 and 9 land in acc[0].
    const int64_t n = m.cols;
    const size_t first = size_t(row * n);
    float acc[4] = {0, 0, 0, 0};
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            acc[k] += loadFloat(m.data, m.dtype, first + size_t(i + k)) * x[i + k];
    for (; i < n; ++i)
        acc[0] += loadFloat(m.data, m.dtype, first + size_t(i)) * x[i];
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// Bit widths without an integer kernel, code by code; a group's bias term is bias * sum(x).
float dotAffineAnyBits(const Matrix& m, int64_t row, const float* x) {
    if (m.mxfp4()) {
        const auto* codes = static_cast<const uint8_t*>(m.data) + size_t(row) * m.rowBytes();
        const int64_t groups = m.cols / m.groupSize;
        float total = 0;
        for (int64_t i = 0; i < m.cols; ++i)
            total += quantizedWeight(m, codes, i, size_t(row * groups + i / m.groupSize)) * x[i];
        return total;
    }
    // Sums scale * dot + bias * sum per group, which equals dotting the decoded weights. With
    // scale 0.5, bias -1, codes 3 and 1 and x = 2, 4: dot is 10, sum is 6, and the group gives 5 -
    // 6 = -1. Columns must fill whole groups, as the division drops a remainder.
    const auto* codes = static_cast<const uint8_t*>(m.data) + size_t(row) * m.rowBytes();
    const int64_t groups = m.cols / m.groupSize;
    const size_t scaleBase = size_t(row) * size_t(groups);
    float total = 0;
    for (int64_t g = 0; g < groups; ++g) {
        float dot = 0;
        float sum = 0;
        for (int i = 0; i < m.groupSize; ++i) {
            dot += float(codeAt(codes, g * m.groupSize + i, m.bits)) * x[g * m.groupSize + i];
            sum += x[g * m.groupSize + i];
        }
        total += loadFloat(m.scales, m.scaleType, scaleBase + g) * dot +
                 loadFloat(m.biases, m.scaleType, scaleBase + g) * sum;
    }
    return total;
}

// Byte row r % (rows/4) holds row r's weights in the bit pair r / (rows/4).
float dotTernary(const Matrix& m, int64_t row, const float* x) {
    // With 8 rows, quarter is 2, so row 5 reads byte row 1 at shift 4. Rows must be a nonzero
    // multiple of 4, which keeps the shift at 6 or less.
    const int64_t quarter = m.rows / 4;
    const auto* packed = static_cast<const uint8_t*>(m.data) + size_t(row % quarter) * size_t(m.cols);
    return m.scale * ternaryDot(packed, unsigned(2 * (row / quarter)), x, m.cols);
}

} // namespace

// For ternary this is a row's share of the bytes, not a stride: four rows overlap in one run of
// cols bytes, and dotTernary steps by cols. For codes, multiplying before dividing keeps odd
// widths exact: 64 columns of 3 bits are 24 bytes.
size_t Matrix::rowBytes() const {
    if (ternary())
        return size_t(cols) / 4;
    return quantized() ? size_t(cols) * size_t(bits) / 8 : size_t(cols) * dtypeSize(dtype);
}

size_t Matrix::bytes() const {
    size_t total = rowBytes() * size_t(rows);
    // As the panels hold them: MXFP4's scales as BF16, no biases.
    if (quantized())
        total += (mxfp4() ? 1 : 2) * size_t(rows) * size_t(cols / groupSize) * dtypeSize(panelScaleType());
    return total;
}

// The part borrows the parent's storage, which must outlive it. The panels pointer is copied
// unshifted, so parts are to be cut before packing.
Matrix Matrix::rowRange(int64_t first, int64_t count) const {
    Matrix part = *this;
    part.rows = count;
    part.data = static_cast<const std::byte*>(data) + size_t(first) * rowBytes();
    if (quantized()) {
        const size_t offset = size_t(first) * size_t(cols / groupSize) * dtypeSize(scaleType);
        part.scales = static_cast<const std::byte*>(scales) + offset;
        part.biases = biases ? static_cast<const std::byte*>(biases) + offset : nullptr;
    }
    return part;
}

float dotRow(const Matrix& m, int64_t row, const float* x) {
    if (m.ternary())
        return dotTernary(m, row, x);
    return m.quantized() ? dotAffineAnyBits(m, row, x) : dotDense(m, row, x);
}

void dequantizeRow(const Matrix& matrix, int64_t row, float* out) {
    if (matrix.panels) {
        const PanelLayout layout(matrix);
        // Row 37 is lane 5 of panel 2.
        const int64_t lane = row % PanelLayout::kRows;
        const std::byte* panel = matrix.panels + size_t(row / PanelLayout::kRows) * layout.panelBytes;
        for (int64_t g = 0; g < layout.groups; ++g) {
            const std::byte* group = panel + size_t(g) * layout.groupBytes;
            const DType type = matrix.panelScaleType();
            const float scale = loadFloat(group + layout.groupCodeBytes, type, size_t(lane));
            const float bias = matrix.mxfp4() ? kFp4Bias * scale
                                              : loadFloat(group + layout.groupCodeBytes + layout.scaleBytes, type, size_t(lane));
            for (int i = 0; i < matrix.groupSize; ++i) {
                // Finds code i inside its lane. For 4 bits and i = 9, bit is 36: unit 1, byte 0 of
                // the lane, upper nibble.
                const int bit = i * matrix.bits;
                const auto byte = uint8_t(group[size_t(bit / 32) * PanelLayout::kUnitBytes + size_t(lane) * 4 + size_t(bit / 8 % 4)]);
                uint32_t code = matrix.bits == 8 ? uint32_t(byte ^ 0x80) : uint32_t(byte >> (bit % 8)) & 15u;
                // Index 7 becomes 24, and (24 - 12) * 2^(e - 128) equals the 6 * 2^(e - 127) that
                // quantizedWeight gives.
                if (matrix.mxfp4())
                    code = kFp4Codes[code];
                out[g * matrix.groupSize + i] = scale * float(code) + bias;
            }
        }
        return;
    }
    if (!matrix.quantized()) {
        for (int64_t i = 0; i < matrix.cols; ++i)
            out[i] = loadFloat(matrix.data, matrix.dtype, size_t(row * matrix.cols + i));
        return;
    }
    const auto* codes = static_cast<const uint8_t*>(matrix.data) + size_t(row) * matrix.rowBytes();
    const int64_t groups = matrix.cols / matrix.groupSize;
    for (int64_t i = 0; i < matrix.cols; ++i)
        out[i] = quantizedWeight(matrix, codes, i, size_t(row * groups + i / matrix.groupSize));
}

} // namespace llm
