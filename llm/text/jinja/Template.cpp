/*
 * Renders a parsed template by walking its tree. Template parses once, and render() makes a fresh
 * Renderer that collects the text: blocks run statements, statements evaluate expressions, and
 * evaluate() wraps compute() with the depth and work limits. Variables live in a stack of scopes
 * searched from the innermost outward, and loops and macro calls change that stack while they run.
 * Set blocks and macros swap the output buffer out to capture what their body writes. Errors are
 * thrown without a position, and render() adds the line of the statement last begun.
 */
#include "llm/text/jinja/Template.h"

#include "llm/Error.h"
#include "llm/text/jinja/Builtins.h"
#include "llm/text/jinja/Parser.h"

#include <cmath>
#include <type_traits>
#include <unordered_map>

namespace llm::jinja {

namespace {

using Scope = std::unordered_map<std::string, Value>;

// The work a render may do, in steps: one per statement and expression, one per item of a list
// or dict built (a loop pass builds `loop`) and per kBytesPerStep bytes of text copied. The
// published templates take 60 to 300 steps for a short chat and at most some 11,000 for a 100 KB
// message or a chat of 100 turns; this stops a runaway template within a fraction of a second.
constexpr int64_t kMaxSteps = 1'000'000;
// The division drops the remainder, so a text under 64 bytes costs nothing beyond the step of its
// expression, while 6,400 bytes cost 100 steps.
constexpr size_t kBytesPerStep = 64;

// Holds the state of one render. The lowest scope has the built-in functions, the second the
// caller's variables and whatever the template sets at its top level, and further ones belong to
// loop passes and macro calls.
class Renderer {
public:
    // The two scopes must be made in this order: lookup() searches from the back, so a caller's
    // variable hides a function of the same name, and macro() picks both out by position.
    Renderer(const Object& variables, std::stop_token stop) : m_stop(std::move(stop)) {
        m_scopes.emplace_back();
        for (const auto& [name, value] : globalFunctions())
            m_scopes.back()[name] = value;
        m_scopes.emplace_back();
        for (const auto& [name, value] : variables)
            m_scopes.back()[name] = value;
    }

    std::string run(const Block& block) {
        renderBlock(block);
        // The text is moved out, so a Renderer is good for a single run.
        return std::move(m_out);
    }

    // Read after an exception has unwound the render. It is the line of the statement begun last,
    // which inside a macro is a line of the macro's body and not that of the call.
    int line() const { return m_line; }

private:
    // How break and continue travel: renderBlock() stops at the first result that is not Normal
    // and hands it up, an if passes it on, and renderFor() consumes it.
    enum class Flow { Normal, Break, Continue };

    // One more level of blocks and expressions being rendered, macro calls included.
    class Nested {
    public:
        explicit Nested(Renderer& renderer) : m_renderer(renderer) {
            // The parser already bounds the tree's height, but a macro calling itself goes deeper
            // than any tree, so the depth is counted again while rendering.
            if (++m_renderer.m_depth > kMaxNesting)
                throw Error("nested too deeply");
        }
        ~Nested() { --m_renderer.m_depth; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        Renderer& m_renderer;
    };

    // Counts `count` steps of work against the budget; a stop ends the render here too.
    void step(int64_t count = 1) {
        m_steps += count;
        if (m_steps > kMaxSteps)
            throw Error("the template runs too long (over " + std::to_string(kMaxSteps) + " steps)");
        // Statements and expressions both come through here, so a stop request is noticed at the
        // next one begun, without waiting for the end of a loop.
        if (m_stop.stop_requested())
            throw Error("stopped");
    }

    // The steps copying or building `value` took: one per item, looking `levels` lists deep (a
    // list looked up is shared, not copied), and one per kBytesPerStep bytes of text.
    static int64_t cost(const Value& value, int levels) {
        // Text is tested before levels, so strings count even at level 0. For a list of "ab" and a
        // 200-byte string at level 1 the total is (1 + 0) + (1 + 3) = 5. At level 0 a list or dict
        // costs nothing, however long it is.
        if (value.isString())
            return static_cast<int64_t>(value.asString().size() / kBytesPerStep);
        if (levels == 0 || !(value.isArray() || value.isMapping()))
            return 0;
        int64_t total = 0;
        if (value.isArray()) {
            for (const Value& item : value.asArray())
                total += 1 + cost(item, levels - 1);
        } else {
            for (const auto& [key, item] : value.asObject())
                total += 1 + static_cast<int64_t>(key.size() / kBytesPerStep) + cost(item, levels - 1);
        }
        return total;
    }

    void write(const std::string& text) {
        // The length is checked before appending, so the buffer has not grown when the limit is
        // hit.
        checkTextLength(m_out.size() + text.size());
        m_out += text;
    }

    Flow renderBlock(const Block& block) {
        // A block counts as a level but opens no scope, so a variable set inside an if is still
        // there after it.
        const Nested nested(*this);
        for (const StatementPtr& statement : block) {
            const Flow flow = renderStatement(*statement);
            if (flow != Flow::Normal)
                return flow;
        }
        return Flow::Normal;
    }

    Flow renderStatement(const Statement& s) {
        // Set before anything can throw, so that an error in this statement is reported with its
        // own line.
        m_line = s.line;
        step();
        switch (s.kind) {
        case Statement::Kind::Text:
            write(s.text);
            return Flow::Normal;
        case Statement::Kind::Output:
            write(evaluate(*s.expression).str());
            return Flow::Normal;
        case Statement::Kind::If:
            // An if without an else has an empty otherwise, which renders nothing. The block's
            // Flow is returned so that a break inside the if reaches the loop around it.
            return renderBlock(evaluate(*s.expression).truthy() ? s.body : s.otherwise);
        case Statement::Kind::For:
            return renderFor(s);
        case Statement::Kind::Set:
            assign(s, evaluate(*s.expression));
            return Flow::Normal;
        case Statement::Kind::SetBlock: {
            // Puts the output aside, renders the body into an empty buffer and restores the output
            // before assigning. The clear() is needed because a moved-from string has no
            // guaranteed content.
            std::string saved = std::move(m_out);
            m_out.clear();
            renderBlock(s.body);
            std::string captured = std::move(m_out);
            m_out = std::move(saved);
            assign(s, Value(std::move(captured)));
            return Flow::Normal;
        }
        case Statement::Kind::Macro:
            // A macro is an ordinary value in the innermost scope, so it can be called from the
            // statement after its definition on, and one defined in a loop body disappears with
            // that pass.
            m_scopes.back()[s.text] = macro(s);
            return Flow::Normal;
        case Statement::Kind::Break:
            return Flow::Break;
        case Statement::Kind::Continue:
            return Flow::Continue;
        }
        return Flow::Normal;
    }

    void assign(const Statement& s, Value value) {
        if (s.targets.size() == 1) {
            // Writes to the innermost scope and never to an outer one. In a loop body that scope
            // is dropped after each pass, so "set n = n + 1" there does not add up across passes;
            // setting an attribute of a namespace is the way to carry a value out.
            m_scopes.back()[s.targets[0]] = std::move(value);
            return;
        }
        const Value target = lookup(s.targets[0]);
        if (!target.isNamespace())
            throw Error("cannot set an attribute of '" + s.targets[0] + "', which is not a namespace");
        target.setAttribute(s.targets[1], std::move(value));
    }

    Flow renderFor(const Statement& s) {
        const Array all = iterate(evaluate(*s.expression));
        // Charges for the items up front, before the filter has a chance to drop them, since the
        // list has been built either way.
        step(static_cast<int64_t>(all.size()));
        // The loop filter runs first, so loop.length and loop.last count only kept items.
        Array items;
        // Each item gets a scope of its own while the filter runs, so the loop variables do not
        // leak into the next test or out of the loop. This loop's own "loop" value does not exist
        // yet at this point.
        for (const Value& item : all) {
            if (s.filter) {
                m_scopes.emplace_back();
                bind(s, item);
                const bool keep = evaluate(*s.filter).truthy();
                m_scopes.pop_back();
                if (!keep)
                    continue;
            }
            items.push_back(item);
        }
        // Taken for an empty list and also when the filter dropped everything. The Flow is
        // returned, so a break in the else part acts on the loop outside this one.
        if (items.empty())
            return renderBlock(s.otherwise);
        const auto length = static_cast<int64_t>(items.size());
        for (int64_t i = 0; i < length; ++i) {
            // A new scope for each pass, so nothing set in one pass is seen in the next. With
            // three items the first pass has index 1, index0 0, revindex 3 and revindex0 2.
            m_scopes.emplace_back();
            bind(s, items[static_cast<size_t>(i)]);
            Value loop(Object{
                {"index", Value(i + 1)},
                {"index0", Value(i)},
                {"revindex", Value(length - i)},
                {"revindex0", Value(length - i - 1)},
                {"first", Value(i == 0)},
                {"last", Value(i == length - 1)},
                {"length", Value(length)},
                {"previtem", i > 0 ? items[static_cast<size_t>(i - 1)] : Value()},
                {"nextitem", i + 1 < length ? items[static_cast<size_t>(i + 1)] : Value()},
            });
            // The nine fields cost nine steps, plus the text of the neighbouring items, which is
            // copied again for previtem and nextitem. Lists among the neighbours are not charged
            // at this level.
            step(cost(loop, 1));
            // Stored after bind(), so "loop" wins over a loop variable of that name.
            m_scopes.back()["loop"] = std::move(loop);
            const Flow flow = renderBlock(s.body);
            m_scopes.pop_back();
            // The scope has been dropped by now, so leaving is clean. Continue needs no handling,
            // since the body has already stopped and the next pass simply follows. Normal is
            // returned below, which keeps a break from ending an outer loop as well.
            if (flow == Flow::Break)
                break;
        }
        return Flow::Normal;
    }

    void bind(const Statement& s, const Value& item) {
        // Writes into the innermost scope, so the caller has to push one first.
        if (s.targets.size() == 1) {
            m_scopes.back()[s.targets[0]] = item;
            return;
        }
        // The number of parts must match exactly: "for k, v" accepts an item of two values and
        // throws on one of three.
        const Array parts = iterate(item);
        if (parts.size() != s.targets.size())
            throw Error("cannot unpack " + std::to_string(parts.size()) + " values into " +
                        std::to_string(s.targets.size()) + " loop variables");
        for (size_t i = 0; i < parts.size(); ++i)
            m_scopes.back()[s.targets[i]] = parts[i];
    }

    Value macro(const Statement& s) {
        // The function keeps this Renderer and the statement by reference, so it may be called
        // only while the render runs and the tree exists.
        return Value(Function([this, &s](Arguments& args) {
            Scope parameters;
            for (size_t i = 0; i < s.targets.size(); ++i) {
                // A named argument replaces a positional one for the same parameter. The default
                // is used when the result is undefined, so passing an undefined value has the same
                // effect as leaving the argument out, and the default is evaluated anew on each
                // such call.
                Value value = i < args.positional.size() ? args.positional[i] : Value();
                for (const auto& [name, named] : args.named)
                    if (name == s.targets[i])
                        value = named;
                if (value.isUndefined() && s.defaults[i])
                    value = evaluate(*s.defaults[i]);
                parameters[s.targets[i]] = std::move(value);
            }
            // A macro sees the template's globals and its parameters, not the caller's locals.
            std::vector<Scope> saved = std::move(m_scopes);
            // The first two scopes are copied, not moved, because saved has to come back whole.
            // The parameters are innermost, so what the body sets stays in the call and vanishes
            // with it.
            m_scopes = {saved[0], saved[1], std::move(parameters)};
            std::string savedOut = std::move(m_out);
            m_out.clear();
            renderBlock(s.body); // a macro calling itself forever ends nested too deeply
            // The body's text becomes the call's value and is not written directly. It appears in
            // the output when the surrounding statement writes it, which lets a filter or a set
            // work on it first.
            std::string result = std::move(m_out);
            m_out = std::move(savedOut);
            m_scopes = std::move(saved);
            return Value(std::move(result));
        }));
    }

    Value lookup(const std::string& name) const {
        for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope)
            if (const auto it = scope->find(name); it != scope->end())
                return it->second;
        // An unknown name is not an error in itself but gives an undefined value, which tests and
        // defaults can work with. Reading an attribute of it or indexing it is what throws.
        return {};
    }

    Arguments arguments(const Expression& e, size_t first) {
        Arguments args;
        for (size_t i = first; i < e.operands.size(); ++i) {
            Value value = evaluate(*e.operands[i]);
            // The keywords start at the first argument while the operands start with the subject,
            // hence the offset: operand 1 belongs to keyword 0. An empty keyword means a
            // positional argument.
            const std::string& keyword = e.keywords[i - first];
            if (keyword.empty())
                args.positional.push_back(std::move(value));
            else
                args.named.emplace_back(keyword, std::move(value));
        }
        return args;
    }

    Value evaluate(const Expression& e) {
        const Nested nested(*this);
        // The step is paid before computing, so even an expression that yields nothing uses up
        // budget. As an example, ['a', 'b'] costs five: one for the list, one for each literal,
        // and one for each item of the result.
        step();
        Value result = compute(e);
        // What a name, literal or condition gives is shared or already counted, but for its text.
        const bool looked = e.kind == Expression::Kind::Literal || e.kind == Expression::Kind::Name ||
                            e.kind == Expression::Kind::Attribute || e.kind == Expression::Kind::Conditional;
        step(cost(result, looked ? 0 : 2));
        return result;
    }

    Value compute(const Expression& e) {
        switch (e.kind) {
        case Expression::Kind::Literal:
            return e.literal;
        case Expression::Kind::Name:
            return lookup(e.name);
        case Expression::Kind::Attribute: {
            const Value subject = evaluate(*e.operands[0]);
            if (subject.isUndefined())
                throw Error("cannot read '" + e.name + "' of an undefined value");
            return subject.get(e.name);
        }
        case Expression::Kind::Index:
            return index(evaluate(*e.operands[0]), evaluate(*e.operands[1]));
        case Expression::Kind::Slice: {
            // A bound left out in the template is a null operand and is passed to slice() as
            // undefined.
            const auto part = [&](size_t i) { return e.operands[i] ? evaluate(*e.operands[i]) : Value(); };
            return slice(evaluate(*e.operands[0]), part(1), part(2), part(3));
        }
        case Expression::Kind::Call:
            return call(e);
        case Expression::Kind::Filter: {
            const Value subject = evaluate(*e.operands[0]);
            Arguments args = arguments(e, 1);
            return applyFilter(e.name, subject, args);
        }
        case Expression::Kind::Test: {
            const Value subject = evaluate(*e.operands[0]);
            Arguments args = arguments(e, 1);
            // Comparing with the flag flips the result for "is not" and leaves it unchanged
            // otherwise.
            return Value(applyTest(e.name, subject, args) != e.negated);
        }
        case Expression::Kind::Unary:
            return unary(e.name, evaluate(*e.operands[0]));
        case Expression::Kind::Binary:
            return binary(e);
        case Expression::Kind::Conditional:
            // Just the chosen branch is evaluated, so "x.y if x else z" does not read y from an
            // undefined x. Without an else a false condition gives undefined.
            if (evaluate(*e.operands[0]).truthy())
                return evaluate(*e.operands[1]);
            return e.operands.size() > 2 ? evaluate(*e.operands[2]) : Value();
        case Expression::Kind::List: {
            Array items;
            for (const ExpressionPtr& operand : e.operands)
                items.push_back(evaluate(*operand));
            return Value(std::move(items));
        }
        case Expression::Kind::Dict: {
            Object fields;
            // Operands come in pairs of key and value, in the order the parser stored them.
            for (size_t i = 0; i + 1 < e.operands.size(); i += 2) {
                const Value key = evaluate(*e.operands[i]);
                if (!key.isString())
                    throw Error("dict keys must be strings");
                fields.emplace_back(key.asString(), evaluate(*e.operands[i + 1]));
            }
            return Value(std::move(fields));
        }
        }
        return {};
    }

    Value call(const Expression& e) {
        const Expression& callee = *e.operands[0];
        Arguments args = arguments(e, 1);
        // For subject.name(...) the subject is evaluated directly instead of the attribute,
        // because callMethod() needs the subject itself. A callable field of that name takes
        // precedence over the method.
        if (callee.kind == Expression::Kind::Attribute) {
            const Value subject = evaluate(*callee.operands[0]);
            const Value field = subject.get(callee.name);
            if (field.isCallable())
                return field.asFunction()(args);
            return callMethod(subject, callee.name, args);
        }
        const Value function = evaluate(callee);
        if (!function.isCallable())
            throw Error(callee.kind == Expression::Kind::Name ? "'" + callee.name + "' is not a function"
                                                              : "a " + function.typeName() + " is not a function");
        return function.asFunction()(args);
    }

    static Value index(const Value& subject, const Value& key) {
        if (subject.isMapping() && key.isString())
            return subject.get(key.asString());
        if ((subject.isArray() || subject.isString()) && key.isInt()) {
            int64_t i = key.asInt();
            const int64_t length = lengthOf(subject);
            // Negative positions count from the end: with length 3, -1 becomes 2, while -4 becomes
            // -1 and gives undefined. Positions out of range are not an error.
            if (i < 0)
                i += length;
            if (i < 0 || i >= length)
                return {};
            // A string holds no item values to return, so its one character is cut out as the
            // slice from i to i + 1.
            return subject.isArray() ? subject.asArray()[static_cast<size_t>(i)] : slice(subject, Value(i), Value(i + 1), Value());
        }
        if (subject.isUndefined())
            throw Error("cannot index an undefined value");
        return {};
    }

    static Value unary(const std::string& op, const Value& operand) {
        // Works on any value through its truthiness, whereas the signs below accept numbers only
        // and keep integers as integers.
        if (op == "not")
            return Value(!operand.truthy());
        if (!operand.isNumber())
            throw Error("unary " + op + " expects a number, not a " + operand.typeName());
        if (op == "+")
            return operand;
        return operand.isInt() ? Value(-operand.asInt()) : Value(-operand.asNumber());
    }

    Value binary(const Expression& e) {
        const std::string& op = e.name;
        const Value left = evaluate(*e.operands[0]);
        // Both words return an operand, not a boolean, so name or 'guest' gives the name itself
        // when it is truthy. The right side is evaluated only if the left one does not settle the
        // result.
        if (op == "and")
            return left.truthy() ? evaluate(*e.operands[1]) : left;
        if (op == "or")
            return left.truthy() ? left : evaluate(*e.operands[1]);
        const Value right = evaluate(*e.operands[1]);
        if (op == "==")
            return Value(left == right);
        if (op == "!=")
            return Value(!(left == right));
        // The container is the right operand and becomes the test's argument. Comparing the answer
        // with (op == "in") negates it for "not in".
        if (op == "in" || op == "not in") {
            Arguments args;
            args.positional.push_back(right);
            return Value(applyTest("in", left, args) == (op == "in"));
        }
        if (op == "<" || op == ">" || op == "<=" || op == ">=") {
            Arguments args;
            args.positional.push_back(right);
            return Value(applyTest(op == "<" ? "lt" : op == ">" ? "gt" : op == "<=" ? "le" : "ge", left, args));
        }
        if (op == "~") {
            // Both sides are turned into text first, so 1 ~ 'a' is "1a", where + would refuse to
            // mix a number with a string.
            std::string joined = left.str();
            const std::string tail = right.str();
            checkTextLength(joined.size() + tail.size());
            joined += tail;
            return Value(std::move(joined));
        }
        return arithmetic(op, left, right);
    }

    // Python's arithmetic, whose // and % floor toward negative infinity.
    template <typename T>
    static Value numeric(const std::string& op, T x, T y) {
        if (op == "+")
            return Value(x + y);
        if (op == "-")
            return Value(x - y);
        if (op == "*")
            return Value(x * y);
        // C++ integer division rounds toward zero, so one is subtracted when there is a remainder
        // and the signs differ: -7 // 2 goes from -3 to -4, and -7 % 2 is then -7 - (-4 * 2) = 1.
        // y must not be zero, which arithmetic() checks beforehand.
        T quotient;
        if constexpr (std::is_integral_v<T>)
            quotient = x / y - ((x % y != 0) && ((x < 0) != (y < 0)));
        else
            quotient = std::floor(x / y);
        if (op == "//")
            return Value(quotient);
        if (op == "%")
            return Value(x - quotient * y);
        throw Error("unknown operator '" + op + "'");
    }

    static Value arithmetic(const std::string& op, const Value& a, const Value& b) {
        if (op == "+") {
            // Text and lists are joined only with their own kind. A mixed pair falls through to
            // the number check below and throws there.
            if (a.isString() && b.isString()) {
                checkTextLength(a.asString().size() + b.asString().size());
                return Value(a.asString() + b.asString());
            }
            if (a.isArray() && b.isArray()) {
                checkListLength(a.asArray().size() + b.asArray().size());
                Array joined = a.asArray();
                joined.insert(joined.end(), b.asArray().begin(), b.asArray().end());
                return Value(std::move(joined));
            }
        }
        if (op == "*" && a.isString() && b.isInt()) {
            // Checked before building: 'x' * 10**11 would take all memory first.
            const size_t size = a.asString().size();
            // An empty string or a count of zero or less gives an empty result. Testing size here
            // also keeps the division by size below from dividing by zero and spares a huge count
            // of empty appends.
            const uint64_t times = size > 0 && b.asInt() > 0 ? static_cast<uint64_t>(b.asInt()) : 0;
            // Dividing the limit avoids multiplying first, as size * times could wrap around to a
            // small number and pass the check. A count that is too large is reported as one byte
            // over the limit.
            if (times > 0)
                checkTextLength(times > kMaxText / size ? kMaxText + 1 : size * times);
            std::string out;
            for (uint64_t i = 0; i < times; ++i)
                out += a.asString();
            return Value(std::move(out));
        }
        if (!a.isNumber() || !b.isNumber())
            throw Error("cannot apply '" + op + "' to a " + a.typeName() + " and a " + b.typeName());
        const bool integers = a.isInt() && b.isInt();
        // Checked for integers and floats alike, as Python does; for integers the division itself
        // would be undefined behaviour.
        if ((op == "/" || op == "//" || op == "%") && b.asNumber() == 0)
            throw Error("division by zero");
        if (op == "/")
            return Value(a.asNumber() / b.asNumber());
        // Integers stay integers when both sides are, so 7 // 2 is 3. With one float, both are
        // computed as floats. The "/" above always divides as floats, giving 3.5 for 7 / 2.
        return integers ? numeric(op, a.asInt(), b.asInt()) : numeric(op, a.asNumber(), b.asNumber());
    }

    std::stop_token m_stop;
    // Never fewer than two entries while statements run, which macro() depends on when it takes
    // the first two.
    std::vector<Scope> m_scopes;
    std::string m_out;
    int m_line = 0;
    int m_depth = 0;
    // Only grows, unlike m_depth, so it measures the whole render and not the current position.
    int64_t m_steps = 0;
};

} // namespace

// Syntax errors surface here, at construction. The tree is const from then on, so renders read it
// without changing it.
Template::Template(std::string_view source) : m_block(std::make_shared<const Block>(parse(source))) {}

std::string Template::render(const Object& variables, std::stop_token stop) const {
    // Declared outside the try so that the handlers can still ask it for the line.
    Renderer renderer(variables, std::move(stop));
    try {
        return renderer.run(*m_block);
    } catch (const RaisedException& e) {
        throw Error(e.what());
    } catch (const Error& e) {
        throw Error("chat template line " + std::to_string(renderer.line()) + ": " + e.what());
    }
}

} // namespace llm::jinja
