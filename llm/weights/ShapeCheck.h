#pragma once

#include <string>

namespace llm {

struct ModelShape;
class WeightStore;

// The shape config.json gave, checked against the tensors it describes before anything is sized
// by it: every size is the length of some tensor's axis, so none may exceed the longest, and every
// layer it counts has tensors. Each tensor's exact shape is checked later as it is bound. Throws
// llm::Error naming the field and the tensor.
void checkShapeAgainstTensors(const ModelShape& shape, const WeightStore& store, const std::string& configFile);

} // namespace llm
