/*
 * Builds small safetensors files in memory and checks the entries, or the error, that
 * parseSafeTensorsHeader makes of them. Such a file is an 8-byte header length, the JSON header
 * and then the tensor data, which is left zero here. One good file checks how offsets are
 * translated, and a table of bad ones checks that each error names both the file and the fault.
 */
#include "llm/weights/SafeTensorsHeader.h"

#include "llm/Error.h"

#include <gtest/gtest.h>

namespace llm {
namespace {

// The declared length is separate from the header's real size so that a test can make the two
// disagree.
std::vector<std::byte> file(const std::string& header, size_t dataBytes, uint64_t declaredLength) {
    std::vector<std::byte> bytes;
    // Writes the length with the lowest byte first, whatever the byte order of the machine: 300
    // becomes 2C 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        bytes.push_back(std::byte((declaredLength >> (8 * i)) & 0xff));
    for (char c : header)
        bytes.push_back(std::byte(c));
    bytes.resize(bytes.size() + dataBytes);
    return bytes;
}

std::vector<std::byte> file(const std::string& header, size_t dataBytes) {
    return file(header, dataBytes, header.size());
}

TEST(SafeTensorsHeaderTest, ReadsEntriesPastTheHeader) {
    // The metadata key is not a tensor, so three entries remain. Offsets have to match type and
    // shape: 2 x 3 values of 2 bytes fill 0 to 12, the tensor with a zero dimension takes no bytes
    // at 12, and one U32 fills 12 to 16.
    const std::string header = R"({"__metadata__":{"format":"mlx"},)"
                               R"("a":{"dtype":"F16","shape":[2,3],"data_offsets":[0,12]},)"
                               R"("empty":{"dtype":"F32","shape":[0],"data_offsets":[12,12]},)"
                               R"("b":{"dtype":"U32","shape":[1],"data_offsets":[12,16]}})";
    const auto entries = parseSafeTensorsHeader(file(header, 16), "m.safetensors");
    ASSERT_EQ(entries.size(), 3u);
    // Looks the tensor up by name, so the test does not depend on the order of the entries.
    const auto a = std::find_if(entries.begin(), entries.end(), [](const TensorEntry& e) { return e.name == "a"; });
    ASSERT_NE(a, entries.end());
    EXPECT_EQ(a->dtype, DType::F16);
    EXPECT_EQ(a->shape, (std::vector<int64_t>{2, 3}));
    // The header counts offsets from the start of the data, while an entry counts from the start
    // of the file. The difference is the 8 length bytes plus the header.
    EXPECT_EQ(a->begin, 8 + header.size());
    EXPECT_EQ(a->end, 8 + header.size() + 12);
}

TEST(SafeTensorsHeaderTest, RejectsBadFilesNamingFileAndTensor) {
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
        std::string message;
    };
    const std::string ok = R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
    // Each file should break one rule and pass those checked before it. The shape [3] needs 12
    // bytes and the file has them, so only the mismatch with the 8 bytes of its offsets is left.
    // The overflowing shape multiplies to 2 to the power of 64, which wraps to 0 in 64 bits, so
    // the product has to be checked as it is built. The overlapping tensors share bytes 4 to 8.
    const std::vector<Case> cases = {
        {"shorter than the length field", std::vector<std::byte>(5), "too short"},
        {"length beyond the file", file(ok, 8, ok.size() + 100), "header length leaves the file"},
        {"length beyond any header", file(ok, 8, uint64_t(1) << 62), "header length leaves the file"},
        {"not JSON", file("{nope", 8), "not a JSON object"},
        {"a JSON array", file("[1,2]", 8), "not a JSON object"},
        {"truncated data", file(ok, 4), "tensor \"w\": data_offsets leave the file"},
        {"unknown dtype", file(R"({"w":{"dtype":"F7","shape":[2],"data_offsets":[0,8]}})", 8), "\"w\": unknown dtype F7"},
        {"size unlike shape", file(R"({"w":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 12),
         "\"w\": data_offsets do not match"},
        {"offsets reversed", file(R"({"w":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", 8), "leave the file"},
        {"negative size", file(R"({"w":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", 8), "other than sizes"},
        {"fractional size", file(R"({"w":{"dtype":"F32","shape":[1.5],"data_offsets":[0,8]}})", 8), "other than sizes"},
        {"overflowing shape",
         file(R"({"w":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,8]}})", 8), "too large"},
        {"missing offsets", file(R"({"w":{"dtype":"F32","shape":[2]}})", 8), "data_offsets is not a pair"},
        {"entry not an object", file(R"({"w":3})", 8), "\"w\": entry is not an object"},
        {"overlap", file(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                         R"("b":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})", 12),
         "\"a\" and \"b\" overlap"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure reported in this pass.
        SCOPED_TRACE(c.what);
        try {
            parseSafeTensorsHeader(c.bytes, "shard.safetensors");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("shard.safetensors"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace llm
