/*
 * Supplies the model tests with folders and files to load. Tensors travel as owned buffers: a test
 * copies a fixture, reads its tensors from the copy, edits them and writes them back over the
 * copy, so the shared fixture stays as it was. Raw header text can also be written, for files
 * whose header and data need not agree.
 */
#include "TestModels.h"

#include "llm/weights/WeightStore.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace llm::test {

std::filesystem::path fixturesDir() { return LLM_FIXTURES_DIR; }

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(fixturesDir()))
        if (std::filesystem::exists(item.path() / "expected.json"))
            names.push_back(item.path().filename().string());
    // directory_iterator visits entries in no specified order; sorting keeps the list the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

void writeRawSafeTensors(const std::filesystem::path& path, const std::string& header, size_t dataBytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint64_t size = header.size();
    // Lowest byte first, whatever the host's byte order: 300 is written as 0x2c, 0x01 and six
    // zeros.
    for (int i = 0; i < 8; ++i)
        out.put(char((size >> (8 * i)) & 0xff));
    out << header << std::string(dataBytes, '\0');
}

void writeSafeTensors(const std::filesystem::path& path, const std::vector<TestTensor>& tensors) {
    nlohmann::json header = nlohmann::json::object();
    size_t offset = 0;
    for (const TestTensor& t : tensors) {
        // Offsets count from the end of the header: tensors of 16 and 8 bytes get [0, 16] and [16,
        // 24]. The data loop below must keep this order.
        header[t.name] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {offset, offset + t.data.size()}}};
        offset += t.data.size();
    }
    const std::string text = header.dump();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint64_t size = text.size();
    for (int i = 0; i < 8; ++i)
        out.put(char((size >> (8 * i)) & 0xff));
    out << text;
    for (const TestTensor& t : tensors)
        out.write(reinterpret_cast<const char*>(t.data.data()), std::streamsize(t.data.size()));
}

std::vector<TestTensor> readTensors(const std::filesystem::path& modelDir) {
    const auto store = WeightStore::open(modelDir);
    std::vector<TestTensor> tensors;
    for (std::string_view name : store->names()) {
        const TensorView& view = store->get(name);
        tensors.push_back({std::string(name), std::string(dtypeName(view.dtype)), *view.shape,
                           std::vector<std::byte>(view.data, view.data + view.bytes)});
    }
    return tensors;
}

ModelCopy::ModelCopy(const std::string& fixture) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tobrin-llm-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string.
    m_dir = ::mkdtemp(pattern.data());
    std::filesystem::copy(fixturesDir() / fixture, m_dir, std::filesystem::copy_options::recursive);
}

ModelCopy::~ModelCopy() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

} // namespace llm::test
