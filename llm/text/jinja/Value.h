#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace llm::jinja {

class Value;
using Array = std::vector<Value>;
// Insertion-ordered, as Python dicts are: tojson and items() keep the order the caller gave.
using Object = std::vector<std::pair<std::string, Value>>;

struct Arguments {
    std::vector<Value> positional;
    std::vector<std::pair<std::string, Value>> named;
};
using Function = std::function<Value(Arguments&)>;

// A template value with Python's semantics (truth, equality, str()) as Jinja gives them.
// Lists and dicts are shared, so copies are cheap; only namespaces are ever changed in place.
class Value {
public:
    struct Undefined {};
    struct None {};
    struct Namespace {
        Object fields;
    };

    Value() = default; // undefined
    Value(None) : m_data(None{}) {}
    Value(bool b) : m_data(b) {}
    Value(int64_t i) : m_data(i) {}
    Value(int i) : m_data(static_cast<int64_t>(i)) {}
    Value(double d) : m_data(d) {}
    Value(std::string s) : m_data(std::move(s)) {}
    Value(const char* s) : m_data(std::string(s)) {}
    Value(Array a) : m_data(std::make_shared<const Array>(std::move(a))) {}
    Value(Object o) : m_data(std::make_shared<const Object>(std::move(o))) {}
    Value(Function f) : m_data(std::make_shared<const Function>(std::move(f))) {}
    static Value namespaceOf(Object fields);

    bool isUndefined() const { return std::holds_alternative<Undefined>(m_data); }
    bool isNone() const { return std::holds_alternative<None>(m_data); }
    bool isBool() const { return std::holds_alternative<bool>(m_data); }
    bool isInt() const { return std::holds_alternative<int64_t>(m_data); }
    bool isFloat() const { return std::holds_alternative<double>(m_data); }
    bool isNumber() const { return isInt() || isFloat(); }
    bool isString() const { return std::holds_alternative<std::string>(m_data); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<const Array>>(m_data); }
    bool isObject() const { return std::holds_alternative<std::shared_ptr<const Object>>(m_data); }
    bool isNamespace() const { return std::holds_alternative<std::shared_ptr<Namespace>>(m_data); }
    bool isMapping() const { return isObject() || isNamespace(); }
    bool isCallable() const { return std::holds_alternative<std::shared_ptr<const Function>>(m_data); }

    bool asBool() const { return std::get<bool>(m_data); }
    int64_t asInt() const { return std::get<int64_t>(m_data); }
    double asNumber() const { return isInt() ? static_cast<double>(asInt()) : std::get<double>(m_data); }
    const std::string& asString() const { return std::get<std::string>(m_data); }
    const Array& asArray() const { return *std::get<std::shared_ptr<const Array>>(m_data); }
    const Object& asObject() const;
    Namespace& asNamespace() const { return *std::get<std::shared_ptr<Namespace>>(m_data); }
    const Function& asFunction() const { return *std::get<std::shared_ptr<const Function>>(m_data); }

    // A mapping's value for `key`, undefined when absent.
    Value get(std::string_view key) const;

    bool truthy() const;
    std::string typeName() const;
    // Python's str(): what {{ value }} prints (undefined prints nothing).
    std::string str() const;
    // Python's repr(), used inside printed lists and dicts.
    std::string repr() const;
    // json.dumps(value, ensure_ascii=False, indent=indent), as the Hub's tools define tojson.
    std::string toJson(int indent = -1) const;

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<Undefined, None, bool, int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::shared_ptr<const Function>, std::shared_ptr<Namespace>>
        m_data;
};

} // namespace llm::jinja
