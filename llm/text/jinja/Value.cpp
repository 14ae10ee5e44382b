/*
 * Builds, compares and prints the values a template works on. A list or dict takes its depth and
 * its namespace flag from its items through adopt() while it is built and is not changed
 * afterwards, so both can be stored; a namespace changes through setAttribute(), so depth() works
 * its depth out afresh. Printing takes one of two recursive paths, repr() for Python's form and
 * appendJson() for JSON, which share formatFloat() and check the text's length as it grows. The
 * nesting bound enforced while building keeps these recursions shallow.
 */
#include "llm/text/jinja/Value.h"

#include "llm/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace llm::jinja {

namespace {

std::string formatFloat(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    // Python's repr: the shortest text that reads back the same, with ".0" on whole numbers.
    char buffer[32];
    // Tries ever more digits until the text parses back to exactly `d`; 17 significant digits are
    // enough for any double, so the last try cannot fail. 0.5 stops at one digit, while 0.1 + 0.2
    // goes on to "0.30000000000000004".
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
        if (std::strtod(buffer, nullptr) == d)
            break;
    }
    std::string text = buffer;
    // A whole number such as 3.0 comes out of %g as "3", which would read as an integer, so it
    // becomes "3.0". Text with a point or an exponent is left alone.
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

std::string quoted(const std::string& s) {
    // Python prefers single quotes unless the text holds one and no double quote.
    const char quote = s.find('\'') != std::string::npos && s.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : s) {
        // Only the quote in use is escaped: it's prints as "it's" with no backslash, but a text
        // with both kinds of quote gets single quotes and \' inside.
        if (c == quote || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + quote;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Appends `v` to `out`, with `depth` the level of the brackets around it. A negative indent gives
// one line with ", " between items; zero or more puts each item on its own line, where "," alone
// avoids trailing spaces. With indent 2, [1] becomes "[", two spaces and 1 on the next line, then
// "]" on a third.
void appendJson(const Value& v, int indent, int depth, std::string& out) {
    const auto newline = [&](int level) {
        if (indent >= 0) {
            out += '\n';
            out.append(static_cast<size_t>(indent * level), ' ');
        }
    };
    const char* itemSeparator = indent >= 0 ? "," : ", ";
    if (v.isUndefined() || v.isNone()) {
        out += "null";
    } else if (v.isBool()) {
        out += v.asBool() ? "true" : "false";
    } else if (v.isInt()) {
        out += std::to_string(v.asInt());
    } else if (v.isFloat()) {
        out += formatFloat(v.asNumber());
    } else if (v.isString()) {
        out += jsonString(v.asString());
    } else if (v.isArray()) {
        const Array& items = v.asArray();
        out += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += itemSeparator;
            newline(depth + 1);
            appendJson(items[i], indent, depth + 1, out);
            // `out` is the whole text so far, shared by all levels, so this bounds the full result
            // and stops a large value early.
            checkTextLength(out.size());
        }
        // An empty list has no line to close and stays "[]".
        if (!items.empty())
            newline(depth);
        out += ']';
    } else if (v.isMapping()) {
        const Object& fields = v.asObject();
        out += '{';
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += itemSeparator;
            newline(depth + 1);
            out += jsonString(fields[i].first) + ": ";
            appendJson(fields[i].second, indent, depth + 1, out);
            checkTextLength(out.size());
        }
        if (!fields.empty())
            newline(depth);
        out += '}';
    } else {
        throw Error("a " + v.typeName() + " cannot be written as JSON");
    }
}

[[noreturn]] void nestedTooDeeply() {
    throw Error("nested too deeply");
}

} // namespace

void checkTextLength(size_t bytes) {
    if (bytes > kMaxText)
        throw Error("a text longer than " + std::to_string(kMaxText >> 20) + " MiB");
}

void checkListLength(size_t items) {
    if (items > kMaxItems)
        throw Error("a list of more than " + std::to_string(kMaxItems) + " items");
}

// An empty list has depth 1 and scalars have depth 0, so [1, 2] is 1 deep and [[1], 2] is 2 deep.
// The items are read before the move, which leaves `a` empty.
Value::Value(Array a) : m_depth(1) {
    for (const Value& item : a)
        adopt(item);
    m_data = std::make_shared<const Array>(std::move(a));
}

Value::Value(Object o) : m_depth(1) {
    for (const auto& [key, item] : o)
        adopt(item);
    m_data = std::make_shared<const Object>(std::move(o));
}

// Looks at direct items only, since each already carries the depth and flag of what lies below it.
// The flag thus travels up through any number of lists, which lets setAttribute() find a deeply
// buried namespace without a search.
void Value::adopt(const Value& item) {
    m_depth = std::max(m_depth, item.depth() + 1);
    if (m_depth > kMaxNesting)
        nestedTooDeeply();
    m_holdsNamespace = m_holdsNamespace || item.m_holdsNamespace || item.isNamespace();
}

// The recursion goes one level down at most: a namespace's fields hold no namespace, so their
// depth is the stored one.
int Value::depth() const {
    if (!isNamespace())
        return m_depth;
    int deepest = 1;
    for (const auto& [name, field] : asNamespace().fields)
        deepest = std::max(deepest, field.depth() + 1);
    return deepest;
}

Value Value::namespaceOf(Object fields) {
    Value v;
    v.m_data = std::make_shared<Namespace>();
    // Going through setAttribute() applies its checks to the initial fields too, and lets the last
    // of two equal names win.
    for (auto& [name, field] : fields)
        v.setAttribute(name, std::move(field));
    return v;
}

// Const because the fields sit behind a shared pointer: the change shows in every copy of this
// value. The checks come before any write, so a refused value leaves the fields as they were.
void Value::setAttribute(const std::string& name, Value value) const {
    // Namespaces are the only values changed in place: one inside another could come to hold
    // itself, and lists holding a namespace would not see it grow deeper.
    if (value.isNamespace() || value.m_holdsNamespace)
        throw Error("a namespace cannot hold another namespace");
    // The namespace itself counts as one level: with a bound of 128, a value 127 deep is accepted
    // and one 128 deep is refused.
    if (value.depth() + 1 > kMaxNesting)
        nestedTooDeeply();
    Object& fields = asNamespace().fields;
    for (auto& [key, field] : fields) {
        if (key == name) {
            field = std::move(value);
            return;
        }
    }
    fields.emplace_back(name, std::move(value));
}

const Object& Value::asObject() const {
    if (isNamespace())
        return asNamespace().fields;
    return *std::get<std::shared_ptr<const Object>>(m_data);
}

// A linear scan that also accepts values that are not mappings, for which it gives undefined. The
// result does not tell an absent key from one stored as undefined.
Value Value::get(std::string_view key) const {
    if (!isMapping())
        return {};
    for (const auto& [name, value] : asObject())
        if (name == key)
            return value;
    return {};
}

bool Value::truthy() const {
    if (isBool())
        return asBool();
    if (isInt())
        return asInt() != 0;
    if (isFloat())
        return asNumber() != 0.0;
    if (isString())
        return !asString().empty();
    if (isArray())
        return !asArray().empty();
    if (isMapping())
        return !asObject().empty();
    // Undefined and none end up here and are false; a function is true.
    return isCallable();
}

std::string Value::typeName() const {
    if (isUndefined())
        return "undefined";
    if (isNone())
        return "none";
    if (isBool())
        return "boolean";
    if (isInt())
        return "integer";
    if (isFloat())
        return "float";
    if (isString())
        return "string";
    if (isArray())
        return "list";
    if (isMapping())
        return "dict";
    return "function";
}

// Differs from repr() only for a string at the top: "a" prints as a, but ["a"] prints as ['a'],
// because items are printed with repr().
std::string Value::str() const {
    if (isUndefined())
        return {};
    if (isString())
        return asString();
    return repr();
}

std::string Value::repr() const {
    if (isUndefined())
        return {};
    if (isNone())
        return "None";
    if (isBool())
        return asBool() ? "True" : "False";
    if (isInt())
        return std::to_string(asInt());
    if (isFloat())
        return formatFloat(asNumber());
    if (isString())
        return quoted(asString());
    if (isArray()) {
        std::string out = "[";
        for (size_t i = 0; i < asArray().size(); ++i) {
            out += (i > 0 ? ", " : "") + asArray()[i].repr();
            checkTextLength(out.size());
        }
        return out + "]";
    }
    if (isMapping()) {
        std::string out = "{";
        for (size_t i = 0; i < asObject().size(); ++i) {
            out += (i > 0 ? ", " : "") + quoted(asObject()[i].first) + ": " + asObject()[i].second.repr();
            checkTextLength(out.size());
        }
        return out + "}";
    }
    return "<function>";
}

std::string Value::toJson(int indent) const {
    std::string out;
    appendJson(*this, indent, 0, out);
    return out;
}

// Equality goes by kind, with two pairings across kinds: integers with floats, so 1 equals 1.0,
// and dicts with namespaces. Functions are equal to nothing, themselves included.
bool operator==(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber())
        return a.isInt() && b.isInt() ? a.asInt() == b.asInt() : a.asNumber() == b.asNumber();
    if (a.isBool() && b.isBool())
        return a.asBool() == b.asBool();
    if (a.isString() && b.isString())
        return a.asString() == b.asString();
    if (a.isArray() && b.isArray())
        return a.asArray() == b.asArray();
    if (a.isMapping() && b.isMapping()) {
        const Object &x = a.asObject(), &y = b.asObject();
        if (x.size() != y.size())
            return false;
        for (const auto& [key, value] : x)
            if (!(b.get(key) == value) || b.get(key).isUndefined() != value.isUndefined())
                return false;
        return true;
    }
    return (a.isNone() && b.isNone()) || (a.isUndefined() && b.isUndefined());
}

} // namespace llm::jinja
