#pragma once

#include "llm/text/TextOps.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace llm::json {

using nlohmann::json;

// How deep the objects and arrays of a model's JSON files may nest. The published tokenizer files
// nest 5 deep; the library copies and compares trees by recursion, so a deeper one could end the
// process on a stack overflow.
inline constexpr size_t kMaxDepth = 64;

// The JSON document in `text`; throws llm::Error naming `name` when it is not valid JSON or
// nests deeper than kMaxDepth.
json parse(std::string_view text, std::string_view name);

// Readers of tokenizer files that name the missing or mistyped key in their llm::Error.
const json& member(const json& object, std::string_view key, std::string_view where);
std::string string(const json& object, std::string_view key, std::string_view where);
std::string stringOr(const json& object, std::string_view key, std::string fallback);
bool boolOr(const json& object, std::string_view key, bool fallback);

// A component's "type", and the error for one this runtime does not run.
std::string type(const json& component, std::string_view where);
[[noreturn]] void unsupported(std::string_view where, std::string_view type);

// The "pattern" of Replace and Split: {"String": ...} or {"Regex": ...}.
struct Pattern {
    std::string text;
    bool isRegex = false;
};
Pattern pattern(const json& component, std::string_view where);

// A Replace component: its pattern and "content".
Replacement replacement(const json& component, std::string_view where);

} // namespace llm::json
