/*
 * Reads typed fields from a JSON object that it points to but does not own, so the object must
 * outlive the reader and every child made from it. Lookups go through find(), which treats null
 * like an absent key; the typed methods then check the type before converting, and report faults
 * with the text from where(). The required reads are built on the optional ones, so both apply the
 * same type check.
 */
#include "llm/weights/ConfigReader.h"

#include "llm/Error.h"

#include <cstdint>

namespace llm {

ConfigReader::ConfigReader(const nlohmann::json& object, std::string fileName)
    : m_object(&object), m_fileName(std::move(fileName)) {}

std::string ConfigReader::where(const std::string& key) const { return m_fileName + ": \"" + key + "\""; }

const nlohmann::json* ConfigReader::find(const std::string& key) const {
    const auto it = m_object->find(key);
    return it == m_object->end() || it->is_null() ? nullptr : &*it;
}

std::optional<int64_t> ConfigReader::optionalInteger(const std::string& key) const {
    const nlohmann::json* value = find(key);
    if (!value)
        return std::nullopt;
    // A number written with a fraction or exponent, such as 4096.0, is a float to the JSON library
    // and is refused here, not rounded.
    if (!value->is_number_integer())
        throw Error(where(key) + " is not an integer");
    return value->get<int64_t>();
}

int64_t ConfigReader::integer(const std::string& key) const {
    if (const auto value = optionalInteger(key))
        return *value;
    throw Error(where(key) + " is missing");
}

std::optional<double> ConfigReader::optionalNumber(const std::string& key) const {
    const nlohmann::json* value = find(key);
    if (!value)
        return std::nullopt;
    // Integers pass too and are converted, so 10000 reads as 10000.0.
    if (!value->is_number())
        throw Error(where(key) + " is not a number");
    return value->get<double>();
}

double ConfigReader::number(const std::string& key) const {
    if (const auto value = optionalNumber(key))
        return *value;
    throw Error(where(key) + " is missing");
}

bool ConfigReader::flag(const std::string& key, bool fallback) const {
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        throw Error(where(key) + " is not true or false");
    return value->get<bool>();
}

std::vector<int32_t> ConfigReader::tokenIds(const std::string& key) const {
    const nlohmann::json* value = find(key);
    if (!value)
        return {};
    std::vector<int32_t> ids;
    // A single id is wrapped in an array so that one loop checks both forms: 2 is read like [2].
    // 2147483647 is the largest id accepted.
    for (const nlohmann::json& id : value->is_array() ? *value : nlohmann::json::array({*value})) {
        // Checked whole: a larger number cut to 32 bits would end the text at some other token.
        if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > INT32_MAX)
            throw Error(where(key) + " is not a token id or a list of them");
        ids.push_back(id.get<int32_t>());
    }
    return ids;
}

nlohmann::json ConfigReader::withDefaults(const nlohmann::json& defaults) const {
    nlohmann::json merged = *m_object;
    for (const auto& [key, value] : defaults.items())
        merged.emplace(key, value);
    return merged;
}

ConfigReader ConfigReader::child(const std::string& key) const {
    const nlohmann::json* value = find(key);
    if (!value || !value->is_object())
        throw Error(where(key) + " is missing or not an object");
    // The extended name makes nested errors traceable: child "a" of config.json reports its key
    // "b" as config.json a: "b".
    return ConfigReader(*value, m_fileName + " " + key);
}

} // namespace llm
