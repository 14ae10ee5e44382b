// Our renders of the families' real chat templates against the Hub's JavaScript Jinja renderer.
#include "TestData.h"

#include "llm/text/jinja/Template.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace llm::jinja {
namespace {

using nlohmann::json;

// Converts recursively, testing one JSON type after another. Whatever matches none of them becomes
// None: null, but also a number with a fraction, so fixtures should hold whole numbers only.
Value fromJson(const json& j) {
    if (j.is_string())
        return Value(j.get<std::string>());
    if (j.is_boolean())
        return Value(j.get<bool>());
    if (j.is_number_integer())
        return Value(j.get<int64_t>());
    if (j.is_array()) {
        Array items;
        for (const auto& item : j)
            items.push_back(fromJson(item));
        return Value(std::move(items));
    }
    if (j.is_object()) {
        // nlohmann::json keeps object keys sorted, so the fields arrive in alphabetical order and
        // not in that of the fixture file.
        Object fields;
        for (const auto& [key, value] : j.items())
            fields.emplace_back(key, fromJson(value));
        return Value(std::move(fields));
    }
    return Value(Value::None{});
}

TEST(TemplateReference, EveryFamilyRendersAsTheReference) {
    const json chats = json::parse(test::readFixture("chats.json"));
    const json renders = json::parse(test::readFixture("reference-renders.json"));
    for (const json& family : json::parse(test::readFixture("templates.json"))) {
        const std::string name = family["name"];
        // Each family's template is parsed once and rendered for every chat, so a render must
        // leave nothing behind for the next.
        const Template parsed(test::readFixture("templates/" + family["template"].get<std::string>()));
        for (size_t i = 0; i < chats.size(); ++i) {
            Object variables{{"messages", fromJson(chats[i])},
                             {"bos_token", fromJson(family["bos_token"])},
                             {"eos_token", fromJson(family["eos_token"])},
                             {"add_generation_prompt", Value(true)}};
            if (family.contains("extra"))
                for (const auto& [key, value] : family["extra"].items())
                    variables.emplace_back(key, fromJson(value));
            // Renders are matched to chats by position. Both lookups are on constant JSON, which
            // adds no missing entries, so the fixture needs one render for each family and chat.
            EXPECT_EQ(parsed.render(variables), renders[name][i].get<std::string>()) << name << ", chat " << i;
        }
    }
}

} // namespace
} // namespace llm::jinja
