#pragma once

#include "llm/kernels/DType.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace llm {

struct TensorEntry {
    std::string name;
    DType dtype;
    std::vector<int64_t> shape;
    size_t begin = 0; // byte offsets into the file, past the header
    size_t end = 0;
};

// Parses and checks the header of a safetensors file held in `file`: a little-endian u64 header
// length, that many bytes of JSON, then the data. Every tensor's bytes lie inside the file,
// match its dtype and shape, and overlap no other tensor's. `fileName` only names the file in
// errors (llm::Error). Pure: the fuzz target drives it with arbitrary bytes.
std::vector<TensorEntry> parseSafeTensorsHeader(std::span<const std::byte> file, const std::string& fileName);

} // namespace llm
