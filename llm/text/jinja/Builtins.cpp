/*
 * Carries out the filters, tests, methods and global functions that templates call by name.
 * applyFilter, applyTest and callMethod compare the name with each one they know and throw when
 * none matches. They share helpers: argument() picks a parameter by name or position, iterate()
 * turns a value into a list, and codePoints() decodes UTF-8 wherever single characters matter. The
 * map and selectattr filters call back into applyFilter and applyTest for each item, so a new
 * filter or test works inside them too. No state is kept between calls.
 */
#include "llm/text/jinja/Builtins.h"

#include "llm/Error.h"
#include "llm/text/TextOps.h"
#include "llm/text/Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace llm::jinja {

namespace {

// Gives one element per character, so callers can index, compare and reverse whole characters.
// Working on the bytes instead would split multi-byte sequences.
std::u32string codePoints(std::string_view text) {
    std::u32string out;
    size_t pos = 0;
    while (pos < text.size())
        out += utf8::next(text, pos);
    return out;
}

std::string fromCodePoints(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text)
        utf8::append(out, c);
    return out;
}

// The named or positional argument `index`, or undefined.
Value argument(const Arguments& arguments, size_t index, std::string_view name) {
    // Named arguments are searched first, so a name wins over a value at the same position. In
    // split(sep=","), index 0 is found through its name although the positional list is empty.
    for (const auto& [key, value] : arguments.named)
        if (key == name)
            return value;
    return index < arguments.positional.size() ? arguments.positional[index] : Value();
}

// SIZE_MAX is beyond any positional list, so only the name can match. mapItems needs this because
// its first positional argument is a filter name, not the attribute.
Value named(const Arguments& arguments, std::string_view name) {
    return argument(arguments, SIZE_MAX, name);
}

// The result refers to the string inside `value`, so a caller that passes a temporary must copy it
// before the statement ends. `what` only serves the error message.
const std::string& requireString(const Value& value, std::string_view what) {
    if (!value.isString())
        throw Error(std::string(what) + " expects a string, not a " + value.typeName());
    return value.asString();
}

// Maps each code point to exactly one other, so the number of characters stays the same. A letter
// whose capital form takes two characters, such as ß, is left as it is.
std::string mapCase(std::string_view text, bool upper) {
    std::u32string chars = codePoints(text);
    for (char32_t& c : chars)
        c = static_cast<char32_t>(upper ? u_toupper(static_cast<UChar32>(c)) : u_tolower(static_cast<UChar32>(c)));
    return fromCodePoints(chars);
}

std::string capitalize(std::string_view text) {
    // Everything is lowered first and the first character raised afterwards, so "hELLO" becomes
    // "hello" and then "Hello". The empty check guards the access to chars[0].
    std::u32string chars = codePoints(mapCase(text, false));
    if (!chars.empty())
        chars[0] = static_cast<char32_t>(u_toupper(static_cast<UChar32>(chars[0])));
    return fromCodePoints(chars);
}

// Any character that is not a letter starts a new word, including digits and apostrophes, so "it's
// 2nd" becomes "It'S 2Nd".
std::string title(std::string_view text) {
    std::u32string chars = codePoints(text);
    bool startOfWord = true;
    for (char32_t& c : chars) {
        const bool letter = u_isalpha(static_cast<UChar32>(c));
        if (letter)
            c = static_cast<char32_t>(startOfWord ? u_toupper(static_cast<UChar32>(c)) : u_tolower(static_cast<UChar32>(c)));
        startOfWord = !letter;
    }
    return fromCodePoints(chars);
}

// str.strip(chars): white space when `chars` is undefined or none.
std::string strip(const std::string& text, const Value& chars, bool left, bool right) {
    if (chars.isUndefined() || chars.isNone())
        return std::string(stripWhitespace(text, left, right));
    // `chars` is a set of characters, not a prefix or suffix: stripping "yx" from "xyhixy" leaves
    // "hi". Both sides are decoded so that a multi-byte character matches as a whole.
    const std::u32string set = codePoints(requireString(chars, "strip"));
    std::u32string s = codePoints(text);
    // The kept range is [begin, end). Both loops stop when the two meet, so a text made up
    // entirely of characters in the set gives an empty string.
    size_t begin = 0, end = s.size();
    while (left && begin < end && set.find(s[begin]) != std::u32string::npos)
        ++begin;
    while (right && end > begin && set.find(s[end - 1]) != std::u32string::npos)
        --end;
    return fromCodePoints(std::u32string_view(s).substr(begin, end - begin));
}

Array split(const std::string& text, const Value& separator, const Value& maxSplit) {
    // Counts the splits still allowed. Starting at -1 it only moves further from 0, which means no
    // limit, while a maxSplit of 0 yields the text as a single part.
    int64_t remaining = maxSplit.isInt() ? maxSplit.asInt() : -1;
    Array parts;
    if (separator.isUndefined() || separator.isNone()) {
        // Runs of white space separate; none are kept at the ends.
        size_t pos = 0;
        std::string_view rest = stripWhitespace(text, true, false);
        while (!rest.empty()) {
            // Once the limit is used up, the rest becomes one last part with its inner white space
            // intact: "a b c" with a limit of 1 gives "a" and "b c".
            if (remaining == 0) {
                parts.emplace_back(std::string(stripWhitespace(rest, false, true)));
                break;
            }
            size_t end = 0;
            // Reads whole code points, so white space longer than one byte is recognised too.
            // `pos` moves on only after a character proves not to be white space, and so ends on
            // the first byte of the separator.
            for (pos = 0; pos < rest.size();) {
                size_t next = pos;
                if (isWhitespace(utf8::next(rest, next)))
                    break;
                pos = next;
            }
            end = pos;
            parts.emplace_back(std::string(rest.substr(0, end)));
            rest = stripWhitespace(rest.substr(end), true, false);
            --remaining;
        }
        return parts;
    }
    const std::string& sep = requireString(separator, "split");
    // An empty separator would be found at `start` again and again without moving it forward, so
    // the loop below would not end.
    if (sep.empty())
        throw Error("split: empty separator");
    size_t start = 0;
    // Unlike the white space case, neighbouring separators give empty parts: "a,,b" splits into
    // "a", "" and "b". With a limit of 1, "a,b,c" gives "a" and "b,c".
    for (size_t hit = text.find(sep); hit != std::string::npos && remaining != 0; hit = text.find(sep, start)) {
        parts.emplace_back(text.substr(start, hit - start));
        start = hit + sep.size();
        --remaining;
    }
    // Whatever follows the last separator is always added, so even an empty text gives one part,
    // where the white space case gives none.
    parts.emplace_back(text.substr(start));
    return parts;
}

// Non-overlapping occurrences of `part`, as replace() finds them.
size_t occurrences(std::string_view text, std::string_view part) {
    // The search resumes after each hit, so "aa" occurs twice in "aaaa", not three times. An empty
    // `part` counts as 0, since it would match without end.
    size_t count = 0;
    if (!part.empty())
        for (size_t hit = text.find(part); hit != std::string_view::npos; hit = text.find(part, hit + part.size()))
            ++count;
    return count;
}

bool affixMatches(const std::string& text, const Value& affixes, bool prefix) {
    const auto one = [&](const Value& affix) {
        const std::string& a = requireString(affix, prefix ? "startswith" : "endswith");
        return prefix ? text.starts_with(a) : text.ends_with(a);
    };
    // With a list, one matching affix is enough and an empty list gives false. The search stops at
    // the first match, so an item after it is not checked for being a string.
    if (affixes.isArray())
        return std::any_of(affixes.asArray().begin(), affixes.asArray().end(), one);
    return one(affixes);
}

Value stringMethod(const std::string& text, const std::string& name, Arguments& args) {
    if (name == "startswith" || name == "endswith")
        return Value(affixMatches(text, argument(args, 0, "prefix"), name == "startswith"));
    if (name == "strip")
        return Value(strip(text, argument(args, 0, "chars"), true, true));
    if (name == "lstrip")
        return Value(strip(text, argument(args, 0, "chars"), true, false));
    if (name == "rstrip")
        return Value(strip(text, argument(args, 0, "chars"), false, true));
    if (name == "split")
        return Value(split(text, argument(args, 0, "sep"), argument(args, 1, "maxsplit")));
    if (name == "replace") {
        // A count is refused outright, so that a template asking for a limited replacement fails
        // instead of getting every occurrence replaced.
        const Value count = argument(args, 2, "count");
        if (!count.isUndefined())
            throw Error("replace with a count is not supported");
        // argument() returns a temporary Value, so both strings are copied here instead of being
        // held by reference.
        const std::string from = requireString(argument(args, 0, "old"), "replace");
        const std::string to = requireString(argument(args, 1, "new"), "replace");
        // The final length is worked out before anything is built. Replacing "X" by "yyy" in
        // "aXbX" gives 4 + 2 * (3 - 1) = 8. The condition also keeps the unsigned subtraction from
        // wrapping when the new text is shorter.
        if (to.size() > from.size())
            checkTextLength(text.size() + occurrences(text, from) * (to.size() - from.size()));
        return Value(replaceAll(text, from, to));
    }
    if (name == "upper" || name == "lower")
        return Value(mapCase(text, name == "upper"));
    if (name == "capitalize")
        return Value(capitalize(text));
    if (name == "title")
        return Value(title(text));
    if (name == "join") {
        std::string out;
        const Array items = iterate(argument(args, 0, "iterable"));
        // The text the method is called on is the separator and goes before each item but the
        // first. The length is checked after every item, so an oversized result is caught while it
        // grows.
        for (size_t i = 0; i < items.size(); ++i) {
            out += (i > 0 ? text : std::string()) + items[i].str();
            checkTextLength(out.size());
        }
        return Value(std::move(out));
    }
    throw Error("the string method '" + name + "' is not supported");
}

Value mappingMethod(const Value& subject, const std::string& name, Arguments& args) {
    // All three walk the mapping in its stored order, so keys and values line up by index. For
    // items, each entry becomes a list of two: {"a": 1} gives [["a", 1]].
    if (name == "items" || name == "keys" || name == "values") {
        Array out;
        for (const auto& [key, value] : subject.asObject()) {
            if (name == "items")
                out.emplace_back(Array{Value(key), value});
            else
                out.push_back(name == "keys" ? Value(key) : value);
        }
        return Value(std::move(out));
    }
    if (name == "get") {
        // A missing key gives the default or, without one, none instead of undefined. The result
        // of get() therefore counts as defined in a later test.
        const Value found = subject.get(requireString(argument(args, 0, "key"), "get"));
        return found.isUndefined() ? (argument(args, 1, "default").isUndefined() ? Value(Value::None{}) : argument(args, 1, "default"))
                                   : found;
    }
    throw Error("the dict method '" + name + "' is not supported");
}

// Follows a dotted path one step at a time: "function.name" fetches "function" from the item and
// then "name" from that result.
Value attributeOf(const Value& item, const std::string& path) {
    Value current = item;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        // For the last part `dot` is npos, and the huge count that results makes substr take
        // everything up to the end of the path.
        current = current.get(path.substr(start, dot - start));
        if (dot == std::string::npos)
            return current;
        start = dot + 1;
    }
}

// Serves both selectattr, with `keep` true, and rejectattr, with `keep` false. Items stay in their
// order, and it is the whole item that is kept, not the attribute.
Value selectByAttribute(const Value& subject, Arguments& args, bool keep) {
    if (args.positional.empty())
        throw Error("selectattr needs an attribute name");
    const std::string attribute = requireString(args.positional[0], "selectattr");
    Arguments testArgs;
    std::string test;
    // The second argument names a test and the rest are passed to it: ("role", "equalto", "user")
    // runs equalto on each item's role with "user" as its argument. Without a test name, the truth
    // of the attribute decides.
    if (args.positional.size() > 1) {
        test = requireString(args.positional[1], "selectattr");
        testArgs.positional.assign(args.positional.begin() + 2, args.positional.end());
    }
    Array out;
    for (const Value& item : iterate(subject)) {
        const Value value = attributeOf(item, attribute);
        const bool passes = test.empty() ? value.truthy() : applyTest(test, value, testArgs);
        if (passes == keep)
            out.push_back(item);
    }
    return Value(std::move(out));
}

Value mapItems(const Value& subject, Arguments& args) {
    Array out;
    // An attribute given by name takes precedence over a filter name. The default applies only
    // where the attribute is undefined, so a value of none is passed through.
    const Value attribute = named(args, "attribute");
    if (attribute.isString()) {
        const Value fallback = named(args, "default");
        for (const Value& item : iterate(subject)) {
            const Value value = attributeOf(item, attribute.asString());
            out.push_back(value.isUndefined() && !fallback.isUndefined() ? fallback : value);
        }
        return Value(std::move(out));
    }
    if (args.positional.empty())
        throw Error("map needs a filter name or attribute=");
    const std::string filter = requireString(args.positional[0], "map");
    Arguments rest;
    rest.positional.assign(args.positional.begin() + 1, args.positional.end());
    for (const Value& item : iterate(subject)) {
        // applyFilter takes its arguments by non-const reference, so each item gets a fresh copy
        // and one call cannot affect the next.
        Arguments copy = rest;
        out.push_back(applyFilter(filter, item, copy));
    }
    return Value(std::move(out));
}

// Only the sign of the result counts, and applyTest compares it with 0. Numbers compare across
// integer and float, strings compare byte by byte, and a mix such as "10" with 9 throws. `op` is
// used only in the message.
int compare(const Value& a, const Value& b, std::string_view op) {
    if (a.isNumber() && b.isNumber())
        return a.asNumber() < b.asNumber() ? -1 : (a.asNumber() > b.asNumber() ? 1 : 0);
    if (a.isString() && b.isString())
        return a.asString().compare(b.asString());
    throw Error("cannot compare a " + a.typeName() + " with a " + b.typeName() + " using " + std::string(op));
}

std::string strftimeNow(const std::string& format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[256];
    // strftime returns 0 when the result does not fit the buffer, which gives an empty string.
    // Building from the length avoids reading the buffer's contents in that case.
    const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, length);
}

} // namespace

// The list is returned by value, so callers may reorder it without touching the template's own
// data.
Array iterate(const Value& value) {
    if (value.isArray())
        return value.asArray();
    if (value.isMapping()) {
        Array keys;
        for (const auto& [key, item] : value.asObject())
            keys.emplace_back(key);
        return keys;
    }
    if (value.isString()) {
        Array chars;
        for (const char32_t c : codePoints(value.asString()))
            chars.emplace_back(fromCodePoints(std::u32string(1, c)));
        return chars;
    }
    if (value.isUndefined() || value.isNone())
        throw Error("cannot iterate over " + value.typeName());
    throw Error("a " + value.typeName() + " is not iterable");
}

int64_t lengthOf(const Value& value) {
    // Characters are counted by decoding, not from the byte size, so "é" has length 1 although it
    // takes two bytes. slice() relies on this count matching its decoded text.
    if (value.isString())
        return static_cast<int64_t>(codePoints(value.asString()).size());
    if (value.isArray())
        return static_cast<int64_t>(value.asArray().size());
    if (value.isMapping())
        return static_cast<int64_t>(value.asObject().size());
    throw Error("a " + value.typeName() + " has no length");
}

Value slice(const Value& subject, const Value& startValue, const Value& stopValue, const Value& stepValue) {
    const int64_t step = stepValue.isInt() ? stepValue.asInt() : 1;
    if (step == 0)
        throw Error("slice step cannot be zero");
    const int64_t length = lengthOf(subject);
    // Turns a given bound into an index within reach. Negative values count from the end, so -1 on
    // a length of 4 is 3. Going backwards, the range shifts to -1 up to length - 1, where -1
    // stands for the place before the first element.
    const auto bound = [&](const Value& v, int64_t fallback) {
        if (!v.isInt())
            return fallback;
        int64_t i = v.asInt();
        if (i < 0)
            i += length;
        return step > 0 ? std::clamp<int64_t>(i, 0, length) : std::clamp<int64_t>(i, -1, length - 1);
    };
    // For "abcd" with a step of -1 and no bounds, start is 3 and stop is -1, so the indices are 3,
    // 2, 1, 0. That stop must come from the fallback, since a -1 written in the template has the
    // length added first.
    const int64_t start = bound(startValue, step > 0 ? 0 : length - 1);
    const int64_t stop = bound(stopValue, step > 0 ? length : -1);
    // The indices are worked out once for strings and lists alike. The clamping above keeps them
    // inside the subject, which the unchecked accesses below depend on.
    std::vector<int64_t> indices;
    for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step)
        indices.push_back(i);
    if (subject.isString()) {
        const std::u32string chars = codePoints(subject.asString());
        std::u32string out;
        for (const int64_t i : indices)
            out += chars[static_cast<size_t>(i)];
        return Value(fromCodePoints(out));
    }
    // A mapping has a length and so gets this far, but it has no positions to slice by.
    if (!subject.isArray())
        throw Error("a " + subject.typeName() + " cannot be sliced");
    Array out;
    for (const int64_t i : indices)
        out.push_back(subject.asArray()[static_cast<size_t>(i)]);
    return Value(std::move(out));
}

// Filters differ in how strict they are: trim and replace throw on anything but a string, while
// upper, lower, capitalize and title first turn the subject into text with str().
Value applyFilter(const std::string& name, const Value& subject, Arguments& args) {
    if (name == "trim")
        return Value(strip(requireString(subject, "trim"), argument(args, 0, "chars"), true, true));
    if (name == "length" || name == "count")
        return Value(lengthOf(subject));
    if (name == "tojson") {
        const Value indent = argument(args, 0, "indent");
        return Value(subject.toJson(indent.isInt() ? static_cast<int>(indent.asInt()) : -1));
    }
    if (name == "upper" || name == "lower")
        return Value(mapCase(subject.str(), name == "upper"));
    if (name == "capitalize")
        return Value(capitalize(subject.str()));
    if (name == "title")
        return Value(title(subject.str()));
    if (name == "items") {
        // mappingMethod reads the subject as a mapping without checking. callMethod tests the type
        // before calling it, so this path has to do the same.
        if (!subject.isMapping())
            throw Error("items expects a dict, not a " + subject.typeName());
        return mappingMethod(subject, "items", args);
    }
    if (name == "join") {
        const Value separator = argument(args, 0, "d");
        const Value attribute = argument(args, 1, "attribute");
        std::string out;
        const Array items = iterate(subject);
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += separator.str();
            out += (attribute.isString() ? attributeOf(items[i], attribute.asString()) : items[i]).str();
            checkTextLength(out.size());
        }
        return Value(std::move(out));
    }
    if (name == "default" || name == "d") {
        const bool boolean = argument(args, 1, "boolean").truthy();
        // Normally only an undefined subject is replaced. With `boolean` set, any value that is
        // not truthy is replaced as well.
        const bool useDefault = subject.isUndefined() || (boolean && !subject.truthy());
        const Value fallback = argument(args, 0, "default_value");
        return useDefault ? (fallback.isUndefined() ? Value(std::string()) : fallback) : subject;
    }
    if (name == "string")
        return Value(subject.str());
    if (name == "safe")
        return subject;
    if (name == "first" || name == "last") {
        // An empty subject gives undefined instead of an error, so a template can follow with
        // default or test the result.
        const Array items = iterate(subject);
        return items.empty() ? Value() : (name == "first" ? items.front() : items.back());
    }
    if (name == "list")
        return Value(iterate(subject));
    if (name == "reverse") {
        // A string stays a string when reversed, character by character. Other subjects go through
        // iterate(), so a mapping gives a list of its keys in reverse.
        if (subject.isString()) {
            std::u32string chars = codePoints(subject.asString());
            std::reverse(chars.begin(), chars.end());
            return Value(fromCodePoints(chars));
        }
        Array items = iterate(subject);
        std::reverse(items.begin(), items.end());
        return Value(std::move(items));
    }
    if (name == "selectattr" || name == "rejectattr")
        return selectByAttribute(subject, args, name == "selectattr");
    if (name == "map")
        return mapItems(subject, args);
    if (name == "replace")
        return stringMethod(requireString(subject, "replace"), "replace", args);
    if (name == "int") {
        // The cast drops the fraction towards zero, so 3.9 gives 3 and -3.9 gives -3.
        if (subject.isNumber())
            return Value(static_cast<int64_t>(subject.asNumber()));
        // stoll throws both for text without a leading number and for one out of range. Either way
        // the result is the default, or 0 without one. The text "3.7" parses up to the point and
        // gives 3.
        try {
            return Value(static_cast<int64_t>(std::stoll(subject.str())));
        } catch (const std::exception&) {
            return argument(args, 0, "default").isUndefined() ? Value(0) : argument(args, 0, "default");
        }
    }
    if (name == "float") {
        if (subject.isNumber())
            return Value(subject.asNumber());
        try {
            return Value(std::stod(subject.str()));
        } catch (const std::exception&) {
            return argument(args, 0, "default").isUndefined() ? Value(0.0) : argument(args, 0, "default");
        }
    }
    if (name == "abs") {
        if (subject.isInt())
            return Value(subject.asInt() < 0 ? -subject.asInt() : subject.asInt());
        if (subject.isFloat())
            return Value(std::fabs(subject.asNumber()));
        throw Error("abs expects a number");
    }
    throw Error("the filter '" + name + "' is not supported");
}

bool applyTest(const std::string& name, const Value& subject, Arguments& args) {
    // Fetched for every test, including those without a parameter, where it is simply undefined
    // and goes unused.
    const Value other = argument(args, 0, "value");
    if (name == "defined")
        return !subject.isUndefined();
    if (name == "undefined")
        return subject.isUndefined();
    if (name == "none")
        return subject.isNone();
    if (name == "string")
        return subject.isString();
    if (name == "number")
        return subject.isNumber();
    if (name == "integer")
        return subject.isInt();
    if (name == "float")
        return subject.isFloat();
    if (name == "boolean")
        return subject.isBool();
    // The type is checked first, so only a boolean can pass and asBool() is not called on other
    // kinds of value.
    if (name == "true")
        return subject.isBool() && subject.asBool();
    if (name == "false")
        return subject.isBool() && !subject.asBool();
    if (name == "mapping")
        return subject.isMapping();
    if (name == "iterable")
        return subject.isArray() || subject.isMapping() || subject.isString();
    if (name == "sequence")
        return subject.isArray() || subject.isMapping() || subject.isString();
    if (name == "callable")
        return subject.isCallable();
    if (name == "equalto" || name == "eq" || name == "==" || name == "sameas")
        return subject == other;
    if (name == "ne" || name == "!=")
        return !(subject == other);
    if (name == "lower")
        return subject.isString() && mapCase(subject.asString(), false) == subject.asString();
    if (name == "upper")
        return subject.isString() && mapCase(subject.asString(), true) == subject.asString();
    if (name == "odd" || name == "even") {
        if (!subject.isInt())
            throw Error("the test '" + name + "' expects an integer");
        // Comparing the remainder with 0 instead of 1 covers negative numbers, as -3 % 2 is -1 in
        // C++.
        return (subject.asInt() % 2 != 0) == (name == "odd");
    }
    if (name == "divisibleby") {
        // Zero is refused before the remainder is taken, since dividing an integer by zero is
        // undefined behaviour.
        if (!subject.isInt() || !other.isInt() || other.asInt() == 0)
            throw Error("divisibleby expects integers");
        return subject.asInt() % other.asInt() == 0;
    }
    if (name == "in") {
        // Within a string this looks for a substring, so the subject must be a string too.
        // Otherwise it looks for an equal item, which for a mapping means one of its keys.
        if (other.isString())
            return other.asString().find(requireString(subject, "in")) != std::string::npos;
        const Array items = iterate(other);
        return std::find(items.begin(), items.end(), subject) != items.end();
    }
    if (name == "gt" || name == "greaterthan")
        return compare(subject, other, ">") > 0;
    if (name == "ge")
        return compare(subject, other, ">=") >= 0;
    if (name == "lt" || name == "lessthan")
        return compare(subject, other, "<") < 0;
    if (name == "le")
        return compare(subject, other, "<=") <= 0;
    throw Error("the test '" + name + "' is not supported");
}

// Only strings and mappings have methods here, and a list ends in the last error. Undefined gets
// its own message, as it usually points to a missing variable or field.
Value callMethod(const Value& subject, const std::string& name, Arguments& args) {
    if (subject.isString())
        return stringMethod(subject.asString(), name, args);
    if (subject.isMapping())
        return mappingMethod(subject, name, args);
    if (subject.isUndefined())
        throw Error("cannot call '" + name + "' on an undefined value");
    throw Error("a " + subject.typeName() + " has no method '" + name + "'");
}

// Returns name and function pairs. The lambdas capture nothing from this function, so the result
// can outlive the call.
Object globalFunctions() {
    Object functions;
    // The message goes through str(), so it need not be a string. RaisedException keeps the
    // template's own error apart from those thrown for misuse.
    functions.emplace_back("raise_exception", Value(Function([](Arguments& args) -> Value {
                               throw RaisedException(argument(args, 0, "message").str());
                           })));
    functions.emplace_back("strftime_now", Value(Function([](Arguments& args) {
                               return Value(strftimeNow(requireString(argument(args, 0, "format"), "strftime_now")));
                           })));
    functions.emplace_back("namespace", Value(Function([](Arguments& args) {
                               if (!args.positional.empty())
                                   throw Error("namespace() takes only name=value arguments");
                               return Value::namespaceOf(args.named);
                           })));
    functions.emplace_back("range", Value(Function([](Arguments& args) {
                               const auto number = [&](size_t i) {
                                   if (!args.positional.at(i).isInt())
                                       throw Error("range expects integers");
                                   return args.positional[i].asInt();
                               };
                               if (args.positional.empty() || args.positional.size() > 3)
                                   throw Error("range takes one to three integers");
                               // With a single argument that argument is the stop and counting
                               // starts at 0, so range(3) gives 0, 1, 2.
                               const int64_t start = args.positional.size() > 1 ? number(0) : 0;
                               const int64_t stop = args.positional.size() > 1 ? number(1) : number(0);
                               const int64_t step = args.positional.size() > 2 ? number(2) : 1;
                               if (step == 0)
                                   throw Error("range step cannot be zero");
                               // Counted in unsigned arithmetic, which cannot overflow here.
                               const auto magnitude = step > 0 ? uint64_t(step) : 0 - uint64_t(step);
                               const bool empty = step > 0 ? stop <= start : stop >= start;
                               // The distance between the bounds, taken so that it is positive in
                               // either direction. It means something only when the range is not
                               // empty, hence the test before it is used.
                               const uint64_t span = step > 0 ? uint64_t(stop) - uint64_t(start) : uint64_t(start) - uint64_t(stop);
                               // Checks the number of items before any is created. range(0, 10, 3)
                               // has a span of 10 and (10 - 1) / 3 + 1 = 4 items: 0, 3, 6 and 9.
                               // For an empty range, span - 1 could wrap, so 0 is passed instead.
                               checkListLength(empty ? 0 : (span - 1) / magnitude + 1);
                               Array out;
                               for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step)
                                   out.emplace_back(i);
                               return Value(std::move(out));
                           })));
    return functions;
}

} // namespace llm::jinja
