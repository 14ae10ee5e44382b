/*
 * Opens a model folder and answers lookups by tensor name with views straight into the mapped
 * files. Opening picks the shard files, from the index if there is one and otherwise by file name,
 * and adds them one by one; each addition parses the header and registers its tensors in one map
 * shared by all shards. The map's keys and views point into the shards, which the store owns, so
 * nothing is copied and the views live as long as the store.
 */
#include "llm/weights/WeightStore.h"

#include "llm/Error.h"
#include "llm/weights/SafeTensorsHeader.h"
#include "llm/text/FileText.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace llm {

// `file` has to stay declared before `entries`: members are initialised in that order, and parsing
// the header reads the mapped bytes.
struct WeightStore::Shard {
    explicit Shard(const std::filesystem::path& path)
        : file(path), fileName(path.filename().string()),
          entries(parseSafeTensorsHeader(file.bytes(), path.string())) {}
    MappedFile file;
    std::string fileName;
    std::vector<TensorEntry> entries;
};

namespace {

constexpr std::string_view kIndexName = "model.safetensors.index.json";

// The index is outside input: its shard names must not lead out of the model folder.
bool isPlainFileName(const std::string& name) {
    // A name such as "sub/a.safetensors" fails because its last component is not the whole path.
    const std::filesystem::path path(name);
    return !name.empty() && name != "." && name != ".." && path.filename() == path &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::set<std::string> shardsOfIndex(const std::filesystem::path& indexPath) {
    // Parsing with exceptions off makes malformed JSON come back as a discarded value, so it ends
    // in the same error as a wrong structure.
    const nlohmann::json index = nlohmann::json::parse(readFileText(indexPath), nullptr, false);
    if (index.is_discarded() || !index.is_object() || !index.contains("weight_map") ||
        !index["weight_map"].is_object())
        throw Error(indexPath.string() + ": not a safetensors index (no \"weight_map\" object)");
    // Many tensors name the same shard; the set keeps one of each, so that no file is added twice,
    // and in sorted order.
    std::set<std::string> shards;
    for (const auto& [tensor, file] : index["weight_map"].items()) {
        if (!file.is_string() || !isPlainFileName(file.get<std::string>()))
            throw Error(indexPath.string() + ": tensor \"" + tensor + "\" names a shard outside the model folder");
        shards.insert(file.get<std::string>());
    }
    return shards;
}

} // namespace

std::shared_ptr<const WeightStore> WeightStore::open(const std::filesystem::path& directory) {
    auto store = std::shared_ptr<WeightStore>(new WeightStore);
    store->m_directory = directory;
    const std::filesystem::path indexPath = directory / kIndexName;
    // An index takes precedence: files it does not name are ignored even if they match the pattern
    // below.
    if (std::filesystem::exists(indexPath)) {
        for (const std::string& shard : shardsOfIndex(indexPath))
            store->addShard(directory / shard);
    } else {
        std::vector<std::filesystem::path> files;
        // With the error code, a folder that cannot be opened gives an empty loop instead of a
        // filesystem exception, and so ends in the error below.
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
            const std::string name = item.path().filename().string();
            if (name.starts_with("model") && name.ends_with(".safetensors"))
                files.push_back(item.path());
        }
        if (files.empty())
            throw Error("No model.safetensors in " + directory.string());
        // Directory order is unspecified; sorting makes the shard order, and the file a duplicate
        // tensor is blamed on, repeatable.
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            store->addShard(file);
    }
    return store;
}

void WeightStore::addShard(const std::filesystem::path& path) {
    // The shard lives on the heap because the views hold addresses of its name and entries, which
    // must not move when `m_shards` grows.
    auto shard = std::make_unique<Shard>(path);
    for (const TensorEntry& entry : shard->entries) {
        const TensorView view{&entry.name, &shard->fileName, entry.dtype, &entry.shape,
                              shard->file.bytes().data() + entry.begin, entry.end - entry.begin};
        // The key is a view of the entry's own name, so it too depends on the shard. A name
        // already present is not replaced.
        if (!m_tensors.emplace(entry.name, view).second)
            throw Error(path.string() + ": tensor \"" + entry.name + "\" is also in another file");
    }
    m_shards.push_back(std::move(shard));
}

// Returns null for an unknown name; `get` is the variant that throws.
const TensorView* WeightStore::find(std::string_view name) const {
    const auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : &it->second;
}

const TensorView& WeightStore::get(std::string_view name) const {
    if (const TensorView* view = find(name))
        return *view;
    throw Error("Missing tensor \"" + std::string(name) + "\" in " + m_directory.string());
}

std::vector<std::string_view> WeightStore::names() const {
    std::vector<std::string_view> names;
    names.reserve(m_tensors.size());
    for (const auto& [name, view] : m_tensors)
        names.push_back(name);
    return names;
}

void WeightStore::copy(std::span<const std::byte> range, std::byte* out) const {
    // The shard is found by address, so the range must point into a view's data; an equal copy of
    // the bytes elsewhere does not match.
    const auto shard = std::ranges::find_if(m_shards, [&](const auto& s) { return s->file.contains(range); });
    if (shard == m_shards.end())
        throw Error("Not a tensor of " + m_directory.string());
    (*shard)->file.copy(range, out);
}

} // namespace llm
