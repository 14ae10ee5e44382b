/*
 * Decodes the header of a safetensors file held in memory into one entry per tensor, without
 * touching the tensor data. parseSafeTensorsHeader bounds and parses the JSON, has parseEntry
 * check each tensor against the data section, and finally compares the tensors with each other.
 * Entries it returns lie inside the file, have exactly the bytes their dtype and shape need, and
 * do not overlap; gaps between them are accepted.
 */
#include "llm/weights/SafeTensorsHeader.h"

#include "llm/Error.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace llm {
namespace {

// The format's own bound; anything larger is not a header.
constexpr uint64_t kMaxHeaderBytes = 100'000'000;

TensorEntry parseEntry(const std::string& name, const nlohmann::json& value, size_t dataSize,
                       size_t dataStart, const std::string& fileName) {
    // Builds the error and leaves the throw to the caller, so each check visibly ends the
    // function.
    const auto fail = [&](const std::string& what) {
        return Error(fileName + ": tensor \"" + name + "\": " + what);
    };
    if (!value.is_object())
        throw fail("entry is not an object");
    const auto dtypeField = value.find("dtype");
    const auto shapeField = value.find("shape");
    const auto offsetsField = value.find("data_offsets");
    if (dtypeField == value.end() || !dtypeField->is_string())
        throw fail("missing dtype");
    const auto dtype = dtypeFromName(dtypeField->get_ref<const std::string&>());
    if (!dtype)
        throw fail("unknown dtype " + dtypeField->get<std::string>());
    if (shapeField == value.end() || !shapeField->is_array())
        throw fail("missing shape");
    // Requiring unsigned integers keeps out negative and fractional offsets, which the conversions
    // below would otherwise turn into other numbers.
    if (offsetsField == value.end() || !offsetsField->is_array() || offsetsField->size() != 2 ||
        !(*offsetsField)[0].is_number_unsigned() || !(*offsetsField)[1].is_number_unsigned())
        throw fail("data_offsets is not a pair of offsets");

    TensorEntry entry{name, *dtype, {}, 0, 0};
    // Starting from one element makes an empty shape a scalar; F32 with shape [2, 3] comes to 4 *
    // 2 * 3 = 24 bytes.
    uint64_t bytes = dtypeSize(*dtype);
    for (const nlohmann::json& dim : *shapeField) {
        if (!dim.is_number_unsigned())
            throw fail("shape holds something other than sizes");
        const uint64_t size = dim.get<uint64_t>();
        // Dividing the limit tests the product before it can wrap, and the zero test guards that
        // division. A zero dim is allowed and makes the tensor empty.
        if (size > uint64_t(std::numeric_limits<int64_t>::max()) ||
            (size != 0 && bytes > std::numeric_limits<uint64_t>::max() / size))
            throw fail("shape is too large");
        bytes *= size;
        entry.shape.push_back(int64_t(size));
    }
    const uint64_t begin = (*offsetsField)[0].get<uint64_t>();
    const uint64_t end = (*offsetsField)[1].get<uint64_t>();
    // Offsets count from the start of the data section. With begin no greater than end, the
    // subtraction below cannot wrap.
    if (begin > end || end > dataSize)
        throw fail("data_offsets leave the file (it may be truncated)");
    if (end - begin != bytes)
        throw fail("data_offsets do not match its dtype and shape");
    // From here offsets count from the start of the file: after a 1000-byte header, [0, 24]
    // becomes 1008 to 1032.
    entry.begin = dataStart + size_t(begin);
    entry.end = dataStart + size_t(end);
    return entry;
}

} // namespace

std::vector<TensorEntry> parseSafeTensorsHeader(std::span<const std::byte> file, const std::string& fileName) {
    if (file.size() < 8)
        throw Error(fileName + ": not a safetensors file (too short)");
    uint64_t headerSize = 0;
    // The length is little-endian, so the bytes are taken from the last down, whatever the host's
    // order: 10 01 followed by zeros, in hex, is 272.
    for (int i = 7; i >= 0; --i)
        headerSize = (headerSize << 8) | uint64_t(file[size_t(i)]);
    // Compared with the size less 8, which the check above keeps from wrapping, instead of adding
    // 8 to an unchecked length.
    if (headerSize > kMaxHeaderBytes || headerSize > file.size() - 8)
        throw Error(fileName + ": safetensors header length leaves the file (it may be truncated)");

    const auto* text = reinterpret_cast<const char*>(file.data() + 8);
    // The final false makes bad JSON come back as a discarded value instead of an exception, so
    // the error can name the file.
    const nlohmann::json header = nlohmann::json::parse(text, text + headerSize, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        throw Error(fileName + ": safetensors header is not a JSON object");

    const size_t dataStart = 8 + size_t(headerSize);
    std::vector<TensorEntry> entries;
    entries.reserve(header.size());
    for (const auto& [name, value] : header.items()) {
        if (name != "__metadata__")
            entries.push_back(parseEntry(name, value, file.size() - dataStart, dataStart, fileName));
    }

    // These point into entries, which must not grow from here on. Empty tensors are left out
    // because they occupy no bytes, yet one placed inside another's range would count as an
    // overlap.
    std::vector<const TensorEntry*> byOffset;
    for (const TensorEntry& entry : entries)
        if (entry.end > entry.begin)
            byOffset.push_back(&entry);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const TensorEntry* a, const TensorEntry* b) { return a->begin < b->begin; });
    // After sorting by start, comparing neighbours is enough: [0, 16) and [16, 24) may touch,
    // while [0, 16) and [8, 24) are refused.
    for (size_t i = 1; i < byOffset.size(); ++i)
        if (byOffset[i]->begin < byOffset[i - 1]->end)
            throw Error(fileName + ": tensors \"" + byOffset[i - 1]->name + "\" and \"" + byOffset[i]->name +
                        "\" overlap");
    return entries;
}

} // namespace llm
