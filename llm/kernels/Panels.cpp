/*
 * Rearranges 4- and 8-bit matrices from row-major storage into interleaved panels. PanelLayout
 * does the size arithmetic, and packPanels follows it to place codes, scales and biases.
 * dequantizeRow builds the same layout to read them back, so a change to the order or the code
 * transforms here must be mirrored there.
 */
#include "llm/kernels/Panels.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace llm {

// Members initialise in declaration order, and the later sizes use the earlier ones. For 4 bits,
// groups of 64 and BF16 scales: 32 * 16 = 512 code bytes, 32 scale bytes, 576 per group; 4096
// columns make 64 groups, or 36864 bytes per panel.
PanelLayout::PanelLayout(const Matrix& m)
    : panels((m.rows + kRows - 1) / kRows), groups(m.cols / m.groupSize),
      groupCodeBytes(size_t(m.groupSize * m.bits / 8) * kRows), scaleBytes(size_t(kRows) * dtypeSize(m.panelScaleType())),
      groupBytes(groupCodeBytes + (m.mxfp4() ? 1 : 2) * scaleBytes), panelBytes(size_t(groups) * groupBytes) {}

// Each panel is written only within its own panelBytes, so calls on disjoint ranges can run at the
// same time.
void packPanels(const Matrix& m, int64_t panelBegin, int64_t panelEnd, std::byte* out) {
    const PanelLayout layout(m);
    const size_t rowBytes = m.rowBytes();
    const size_t rowGroupBytes = size_t(m.groupSize * m.bits / 8);
    const size_t scaleSize = dtypeSize(m.scaleType);
    const size_t rowScaleBytes = size_t(layout.groups) * scaleSize;
    // Powers of two have no low bits for BF16 to drop.
    const auto bf16 = [](float value) { return uint16_t(std::bit_cast<uint32_t>(value) >> 16); };
    // 8-bit codes become q - 128, four at a time.
    const uint32_t flip = m.bits == 8 ? 0x80808080u : 0u;
    for (int64_t p = panelBegin; p < panelEnd; ++p) {
        std::byte* panel = out + size_t(p) * layout.panelBytes;
        const int64_t firstRow = p * PanelLayout::kRows;
        const int64_t rows = std::min(PanelLayout::kRows, m.rows - firstRow);
        // The copies below write real rows only, so this has to come first. Padding lanes end up
        // with scale and bias 0 and decode to 0 whatever their code bytes are.
        if (rows < PanelLayout::kRows)
            std::memset(panel, 0, layout.panelBytes);
        const auto* codes = static_cast<const std::byte*>(m.data) + size_t(firstRow) * rowBytes;
        const auto* scales = static_cast<const std::byte*>(m.scales) + size_t(firstRow) * rowScaleBytes;
        const auto* biases = m.biases ? static_cast<const std::byte*>(m.biases) + size_t(firstRow) * rowScaleBytes
                                      : nullptr; // MXFP4 has none
        for (int64_t g = 0; g < layout.groups; ++g) {
            std::byte* group = panel + size_t(g) * layout.groupBytes;
            for (size_t u = 0; u < rowGroupBytes / 4; ++u)
                for (int64_t r = 0; r < rows; ++r) {
                    uint32_t word;
                    std::memcpy(&word, codes + size_t(r) * rowBytes + size_t(g) * rowGroupBytes + 4 * u, 4);
                    // In 8-bit matrices this turns byte 200 into 72 and byte 0 into -128, when
                    // read as signed.
                    word ^= flip;
                    std::memcpy(group + u * PanelLayout::kUnitBytes + size_t(r) * 4, &word, 4);
                }
            const auto copyScales = [&](auto size) {
                for (int64_t r = 0; r < rows; ++r) {
                    const size_t source = size_t(r) * rowScaleBytes + size_t(g) * size;
                    std::memcpy(group + layout.groupCodeBytes + size_t(r) * size, scales + source, size);
                    std::memcpy(group + layout.groupCodeBytes + layout.scaleBytes + size_t(r) * size, biases + source, size);
                }
            };
            // A constant size, so that each copy is one move.
            if (m.mxfp4()) {
                for (int64_t r = 0; r < rows; ++r) {
                    // The exponent is one lower than in e8m0 because kFp4Codes counts in halves.
                    // Even e = 0 gives 2^-128, a subnormal whose single set bit lies in the upper
                    // 16.
                    const float scale = std::ldexp(1.0f, std::to_integer<int>(scales[size_t(r) * rowScaleBytes + size_t(g)]) - 128);
                    const uint16_t bits = bf16(scale);
                    std::memcpy(group + layout.groupCodeBytes + size_t(r) * 2, &bits, 2);
                }
            } else if (scaleSize == 2)
                copyScales(std::integral_constant<size_t, 2>());
            else
                copyScales(std::integral_constant<size_t, 4>());
        }
    }
}

} // namespace llm
