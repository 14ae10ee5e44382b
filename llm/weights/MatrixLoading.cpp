/*
 * Turns named tensors of a WeightStore into either a Matrix that points at the tensor's data or a
 * vector of floats converted from it. bindMatrix picks one of three storage forms: U8 weights are
 * ternary with a single scale, a ".scales" tensor beside other weights means quantised groups, and
 * the rest must be plain floats. Shapes and dtypes are checked before a result is returned, and a
 * mismatch throws an Error naming the file and tensor. A Matrix borrows its data, so that memory
 * has to outlive it, while loaded vectors own theirs.
 */
#include "llm/weights/MatrixLoading.h"

#include "llm/Error.h"
#include "llm/weights/WeightStore.h"

namespace llm {
namespace {

std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

Error tensorError(const TensorView& view, const std::string& what) {
    return Error(*view.file + ": tensor \"" + *view.name + "\" " + what);
}

bool isFloat(DType type) { return type == DType::F32 || type == DType::F16 || type == DType::BF16; }

// The shape with a stack's leading dimension folded into the rows; unchanged when it is no such stack.
std::vector<int64_t> folded(const TensorView& view, int64_t stack) {
    const std::vector<int64_t>& shape = *view.shape;
    // A shape that does not fit the stack is returned as it is, so that the caller's comparison
    // fails and can report it. With a stack of 8, [8, 64, 16] becomes [512, 16].
    if (stack == 0 || shape.size() != 3 || shape[0] != stack)
        return shape;
    return {stack * shape[1], shape[2]};
}

void expectShape(const TensorView& view, const std::vector<int64_t>& shape, int64_t stack = 0) {
    // The rank is tested too because a two-dimensional tensor that already has the stacked row
    // count would otherwise equal the expected shape.
    if (folded(view, stack) != shape || (stack > 0 && view.shape->size() != 3))
        throw tensorError(view, "has shape " + shapeText(*view.shape) + ", expected " + shapeText(shape));
}

void expectFloat(const TensorView& view) {
    if (!isFloat(view.dtype))
        throw tensorError(view, "has dtype " + std::string(dtypeName(view.dtype)) + ", expected F32, F16 or BF16");
}

} // namespace

Matrix bindMatrix(const WeightStore& store, const std::string& base, int64_t rows, int64_t cols, int64_t stack) {
    const TensorView& weight = store.get(base + ".weight");
    // From here on rows counts those of the whole stack, which is what the folded shapes are
    // compared with.
    if (stack > 0)
        rows *= stack;
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.dtype = weight.dtype;
    m.data = weight.data;
    if (weight.dtype == DType::U8) {
        if (rows % 4 != 0 || stack > 0)
            throw tensorError(weight, "is ternary but its " + std::to_string(rows) + " rows are not a multiple of 4");
        // Four rows share one row of bytes: a matrix of 2560 rows is stored as [640, cols].
        expectShape(weight, {rows / 4, cols});
        m.scale = loadTensor(store, base + ".weight_scale", {1})[0];
        return m;
    }
    const TensorView* scales = store.find(base + ".scales");
    if (!scales) {
        expectFloat(weight);
        expectShape(weight, {rows, cols}, stack);
        return m;
    }
    // MLX's MXFP4: E8M0 scales, no biases, 4 bits in groups of 32.
    const bool mxfp4 = scales->dtype == DType::U8;
    if (weight.dtype != DType::U32)
        throw tensorError(weight, "is quantised but has dtype " + std::string(dtypeName(weight.dtype)) + ", expected U32");
    const std::vector<int64_t> weightShape = folded(weight, stack), scalesShape = folded(*scales, stack);
    // Only the row counts are fixed here; the widths stay open because the bit width and group
    // size are derived from them. Zero groups are refused since the count is a divisor below.
    if (weightShape.size() != 2 || scalesShape.size() != 2 || weightShape[0] != rows || scalesShape[0] != rows ||
        scalesShape[1] == 0 || weight.shape->size() != scales->shape->size() || (stack > 0 && weight.shape->size() != 3))
        throw tensorError(weight, "has shape " + shapeText(*weight.shape) + " with scales " +
                                      shapeText(*scales->shape) + ", expected " + std::to_string(rows) +
                                      " rows of " + std::to_string(cols) + " quantised inputs");
    // Bits and group size follow from the shapes, so per-layer quantisation needs no config.
    const int64_t packed = weightShape[1] * 32;
    const int64_t groups = scalesShape[1];
    // With 2048 inputs, 256 words a row hold 8192 bits, so 4 bits each, and 32 scales a row give
    // groups of 64. A remainder yields 0, which the checks below refuse.
    m.bits = packed % cols == 0 ? int(packed / cols) : 0;
    m.groupSize = cols % groups == 0 ? int(cols / groups) : 0;
    if (m.bits < 2 || m.bits > 8 || m.bits == 7)
        throw tensorError(weight, "has shape " + shapeText(*weight.shape) + ": not a 2, 3, 4, 5, 6 or 8 bit packing of " +
                                      std::to_string(cols) + " inputs");
    if (m.groupSize != 32 && m.groupSize != 64 && m.groupSize != 128)
        throw tensorError(*scales, "has shape " + shapeText(*scales->shape) + ": group size is not 32, 64 or 128");
    if (mxfp4) {
        if (m.bits != 4 || m.groupSize != 32)
            throw tensorError(*scales, "has E8M0 scales but " + std::to_string(m.bits) + "-bit codes in groups of " +
                                           std::to_string(m.groupSize) + ", expected MXFP4's 4 bits in groups of 32");
        if (store.find(base + ".biases"))
            throw tensorError(*scales, "has E8M0 scales and biases: MXFP4 has none");
        m.scaleType = DType::U8;
        m.scales = scales->data;
        return m;
    }
    const TensorView& biases = store.get(base + ".biases");
    expectFloat(*scales);
    // Both shapes are compared unfolded, so this holds for stacked tensors as well.
    expectShape(biases, *scales->shape);
    // One scaleType describes both scales and biases, so their dtypes must agree.
    if (biases.dtype != scales->dtype)
        throw tensorError(biases, "has dtype " + std::string(dtypeName(biases.dtype)) + ", unlike its scales");
    m.scaleType = scales->dtype;
    m.scales = scales->data;
    m.biases = biases.data;
    return m;
}

std::vector<float> loadTensor(const WeightStore& store, const std::string& name, const std::vector<int64_t>& shape) {
    const TensorView& view = store.get(name);
    expectFloat(view);
    expectShape(view, shape);
    size_t count = 1;
    for (int64_t extent : shape)
        count *= size_t(extent);
    std::vector<std::byte> bytes(view.bytes);
    store.copy({view.data, view.bytes}, bytes.data());
    std::vector<float> values(count, 0.0f);
    // The index counts elements, not bytes; loadFloat widens each one from the view's dtype.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = loadFloat(bytes.data(), view.dtype, i);
    return values;
}

std::vector<float> loadVector(const WeightStore& store, const std::string& name, int64_t size) {
    // The tensor must have exactly one dimension: [1, size] is refused although it holds as many
    // values.
    return loadTensor(store, name, {size});
}

} // namespace llm
