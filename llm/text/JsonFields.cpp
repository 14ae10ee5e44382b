/*
 * Parses JSON text and reads fields out of it for the tokenizer components. Required fields go
 * through member, which throws an llm::Error naming the place and the key, while stringOr and
 * boolOr quietly use a fallback. The readers for patterns and replacements are built on these.
 */
#include "llm/text/JsonFields.h"

#include "llm/Error.h"
#include "llm/text/Regex.h"

namespace llm::json {

json parse(std::string_view text, std::string_view name) {
    // Runs while the tree is being built, so a document that is too deep stops the parse there. It
    // throws because returning false would only discard the value and let the parse go on.
    const auto bounded = [name](int depth, json::parse_event_t, json&) {
        if (depth > static_cast<int>(kMaxDepth))
            throw Error(std::string(name) + " is nested too deeply");
        return true;
    };
    try {
        return json::parse(text, bounded);
    } catch (const json::exception& e) {
        throw Error(std::string(name) + " is not valid JSON: " + e.what());
    }
}

// The result refers into object, which must outlive it.
const json& member(const json& object, std::string_view key, std::string_view where) {
    if (!object.is_object())
        throw Error(std::string(where) + " is not an object");
    const auto it = object.find(key);
    if (it == object.end())
        throw Error(std::string(where) + " has no \"" + std::string(key) + "\"");
    return *it;
}

std::string string(const json& object, std::string_view key, std::string_view where) {
    const json& value = member(object, key, where);
    if (!value.is_string())
        throw Error(std::string(where) + ": \"" + std::string(key) + "\" is not a string");
    return value.get<std::string>();
}

std::string stringOr(const json& object, std::string_view key, std::string fallback) {
    // find gives end() when object is not a JSON object, and a value of the wrong type counts as
    // absent too.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

bool boolOr(const json& object, std::string_view key, bool fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string type(const json& component, std::string_view where) {
    return string(component, "type", where);
}

void unsupported(std::string_view where, std::string_view type) {
    throw Error(std::string(where) + " of type \"" + std::string(type) + "\" is not supported");
}

Pattern pattern(const json& component, std::string_view where) {
    const json& value = member(component, "pattern", where);
    // contains is false for anything but an object, so a pattern given as a bare string ends in
    // the throw below.
    if (value.contains("String"))
        return {string(value, "String", where), false};
    if (value.contains("Regex"))
        return {string(value, "Regex", where), true};
    throw Error(std::string(where) + ": pattern is neither String nor Regex");
}

Replacement replacement(const json& component, std::string_view where) {
    const Pattern found = pattern(component, where);
    Replacement result{found.text, nullptr, string(component, "content", where)};
    // The regex stays null for a literal pattern; a compiled one is shared by copies of the
    // result.
    if (found.isRegex)
        result.regex = std::make_shared<const Regex>(found.text);
    return result;
}

} // namespace llm::json
