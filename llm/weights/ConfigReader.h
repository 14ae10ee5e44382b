#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace llm {

// Typed reads of a model's config object; a missing or mistyped needed field is an llm::Error
// naming the file and key.
class ConfigReader {
public:
    ConfigReader(const nlohmann::json& object, std::string fileName);

    int64_t integer(const std::string& key) const;
    std::optional<int64_t> optionalInteger(const std::string& key) const;
    double number(const std::string& key) const;
    std::optional<double> optionalNumber(const std::string& key) const;
    bool flag(const std::string& key, bool fallback) const;
    const nlohmann::json* find(const std::string& key) const; // nullptr when absent or null
    std::vector<int32_t> tokenIds(const std::string& key) const; // an id or a list; empty when absent
    ConfigReader child(const std::string& key) const;            // a nested object, required
    std::string where(const std::string& key) const;             // "config.json: \"key\"" for errors
    const nlohmann::json& object() const { return *m_object; }
    // The object with `defaults` (an object) added where it lacks them: for a family whose published
    // defaults differ from the shared ones.
    nlohmann::json withDefaults(const nlohmann::json& defaults) const;
    const std::string& fileName() const { return m_fileName; }

private:
    const nlohmann::json* m_object;
    std::string m_fileName;
};

} // namespace llm
