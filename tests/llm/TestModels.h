#pragma once

#include "llm/kernels/DType.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace llm::test {

// The tiny models that tools/fixtures/write_llm_fixtures.py writes before these tests run, each
// with the reference's expected.json.
std::filesystem::path fixturesDir();
std::vector<std::string> fixtureNames();

struct TestTensor {
    std::string name;
    std::string dtype; // as the file spells it
    std::vector<int64_t> shape;
    std::vector<std::byte> data;
};

// Writes a safetensors file (header JSON as given, then the data back to back).
void writeSafeTensors(const std::filesystem::path& path, const std::vector<TestTensor>& tensors);
// Writes raw bytes: an 8-byte length, then `header`, then `data`.
void writeRawSafeTensors(const std::filesystem::path& path, const std::string& header, size_t dataBytes);

// Every tensor of a model folder, copied out so a test can change some and write them back.
std::vector<TestTensor> readTensors(const std::filesystem::path& modelDir);

// A fresh copy of a fixture in a temporary folder, removed with the object.
class ModelCopy {
public:
    explicit ModelCopy(const std::string& fixture);
    ~ModelCopy();
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

} // namespace llm::test
