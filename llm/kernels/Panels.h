#pragma once

#include "llm/kernels/Matrix.h"

#include <cstddef>
#include <cstdint>

namespace llm {

// The layout the integer kernels read 4- and 8-bit matrices in, made once at load: rows in panels
// of 16, so that in every 64-byte unit the 32-bit lane r holds 4 code bytes of the panel's row r and
// one 512-bit vector product covers 16 rows without a horizontal sum. Per panel, group by group:
//   units  (groupBytes / 4, 16 rows, 4 bytes) codes as MLX packs them; 8-bit ones stored as q - 128
//   scales (16) and biases (16) in the checkpoint's scale type; MXFP4's scales as BF16 and no
//   biases (see kFp4Codes)
// A last panel short of 16 rows is padded with zeros.
struct PanelLayout {
    static constexpr int64_t kRows = 16;
    static constexpr size_t kUnitBytes = 64;

    int64_t panels = 0;
    int64_t groups = 0;
    size_t groupCodeBytes = 0; // units of one group
    size_t scaleBytes = 0;     // 16 scales, and as many for the biases
    size_t groupBytes = 0;     // codes, scales and (but for MXFP4) biases of one group
    size_t panelBytes = 0;

    explicit PanelLayout(const Matrix& m);
    size_t bytes() const { return size_t(panels) * panelBytes; }
};

// MXFP4 in the panels' affine form: code q stands for e2m1(q) = (kFp4Codes[q] - 12) / 2, so that
// w = scale * kFp4Codes[q] + kFp4Bias * scale with scale 2^(e - 128) (exact in BF16).
inline constexpr uint8_t kFp4Codes[16] = {12, 13, 14, 15, 16, 18, 20, 24, 12, 11, 10, 9, 8, 6, 4, 0};
inline constexpr float kFp4Bias = -12;

// Writes panels [panelBegin, panelEnd) of int8-kernel matrix `m` (its MLX view) at `out` (the
// start of panel 0).
void packPanels(const Matrix& m, int64_t panelBegin, int64_t panelEnd, std::byte* out);

} // namespace llm
