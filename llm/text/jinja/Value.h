#pragma once

#include <cstddef>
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

// How deep statements, expressions and values may nest. The published templates reach 14 levels;
// at this bound parsing and rendering take under 256 KB of stack, and under 1.5 MB in the
// sanitizer build, whose frames are several times larger: well inside a thread's 8 MB.
inline constexpr int kMaxNesting = 128;

// The longest text a template may build, its output included: far above any prompt (the app sends
// chunks of about 1,000 characters; the published templates add a few hundred bytes).
inline constexpr size_t kMaxText = size_t(1) << 20;

// The longest list range() or + may build: chats and tool lists run to dozens of items.
inline constexpr size_t kMaxItems = 100'000;

// Throw llm::Error when a text of `bytes` or a list of `items` would pass these bounds.
void checkTextLength(size_t bytes);
void checkListLength(size_t items);

// A template value with Python's semantics (truth, equality, str()) as Jinja gives them.
// Lists and dicts are shared, so copies are cheap; only namespaces are ever changed in place.
// Values nest at most kMaxNesting deep (building a deeper one throws llm::Error), and a namespace
// holds no namespace, so no value contains itself.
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
    Value(Array a);
    Value(Object o);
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

    // Sets a namespace's attribute. Throws llm::Error when `value` is or holds a namespace, or
    // would nest too deeply.
    void setAttribute(const std::string& name, Value value) const;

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
    // Lists, dicts and namespaces down to the deepest item, this one included.
    int depth() const;
    // Adopts the depth and namespaces of the items of a new list or dict.
    void adopt(const Value& item);

    std::variant<Undefined, None, bool, int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::shared_ptr<const Function>, std::shared_ptr<Namespace>>
        m_data;
    int m_depth = 0;              // lists and dicts; a namespace's changes with its attributes
    bool m_holdsNamespace = false; // lists and dicts
};

} // namespace llm::jinja
