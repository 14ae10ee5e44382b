/*
 * Builds a template's tree of statements and expressions from its tokens by recursive descent.
 * parseBlock() reads text and output tags itself and sends other tags to parseStatement(), whose
 * tag parsers call back into parseBlock() for bodies and into the expression methods for operands.
 * Those methods form a ladder, from parseExpression(), which binds loosest, down to
 * parsePrimary(). They share a read position that moves forward and never back, so choices are
 * made by peeking. They also share a depth count, which together with the height stored in the
 * tree bounds nesting. An error leaves as an exception, without a partial tree.
 */
#include "llm/text/jinja/Parser.h"

#include "llm/Error.h"
#include "llm/text/jinja/Lexer.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace llm::jinja {

namespace {

using Type = Token::Type;

class Parser {
public:
    // The token list must not be empty, since peek() computes size() - 1, and it has to finish
    // with an End token, because that is what stops parseBlock() and makes the bracket loops fail
    // instead of spinning.
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    Block parseTemplate() {
        Block block = parseBlock({});
        if (peek().type != Type::End)
            fail("unexpected tag '" + peek(1).text + "'");
        return block;
    }

private:
    // Looking past the end gives the last token again, so a two-token lookahead such as peek(1)
    // needs no bounds check by its caller.
    const Token& peek(size_t ahead = 0) const {
        return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)];
    }
    // Returns the token just read and stays on the last one once it is reached. The reference
    // remains good after the position moves, because m_tokens is not changed after construction;
    // callers rely on this when they use a token's line or text after reading on.
    const Token& next() {
        const Token& token = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size())
            ++m_pos;
        return token;
    }
    bool atOperator(std::string_view op) const {
        return peek().type == Type::Operator && peek().text == op;
    }
    bool atName(std::string_view name) const {
        return peek().type == Type::Name && peek().text == name;
    }
    // The accept methods consume a token on a match and leave the position alone otherwise, so
    // they can be tried one after another. The at methods look without consuming, and the expect
    // methods turn a mismatch into an error.
    bool acceptOperator(std::string_view op) {
        if (!atOperator(op))
            return false;
        next();
        return true;
    }
    bool acceptName(std::string_view name) {
        if (!atName(name))
            return false;
        next();
        return true;
    }
    void expectOperator(std::string_view op) {
        if (!acceptOperator(op))
            fail("expected '" + std::string(op) + "'");
    }
    void expect(Type type, std::string_view what) {
        if (peek().type != type)
            fail("expected " + std::string(what));
        next();
    }
    std::string expectName() {
        if (peek().type != Type::Name)
            fail("expected a name");
        return next().text;
    }
    template <typename T>
    T number(const std::string& text, const char* what) const {
        T value{};
        // The whole text has to be consumed, so a number with characters left over is refused just
        // like one that does not fit T. from_chars ignores the locale, which keeps a decimal point
        // a point everywhere.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            fail(std::string(what) + " " + text + " is out of range");
        return value;
    }

    // Reports the line of the next unread token, so a check that is to name the offending token's
    // line must fail before reading it.
    [[noreturn]] void fail(const std::string& what) const {
        throw Error("chat template line " + std::to_string(peek().line) + ": " + what);
    }

    // One more level of the parser's own recursion: a statement's body, a bracket, an operand.
    class Nested {
    public:
        // When the limit is passed the constructor throws, so the destructor does not run and the
        // count stays raised. That does no harm here, as nothing in the parser catches the
        // exception and the parse ends.
        explicit Nested(Parser& parser) : m_parser(parser) {
            if (++m_parser.m_depth > kMaxNesting)
                m_parser.fail("nested too deeply");
        }
        ~Nested() { --m_parser.m_depth; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        Parser& m_parser;
    };

    // Makes `child` the next operand of `parent` (a slice's missing bound stays null). Chains such
    // as a|f|f|f nest without the parser recursing, so the tree's own height counts as well.
    void adopt(Expression& parent, ExpressionPtr child) {
        // The height is the longest path below a node, so a|f|f|f stands three levels above a.
        // Adding m_depth, the levels open around this node, bounds the full path from the root,
        // which matters because rendering recurses once per level of the tree. A wide list costs
        // nothing extra: a hundred plain items raise the height by one.
        if (child) {
            parent.height = std::max(parent.height, child->height + 1);
            if (m_depth + parent.height > kMaxNesting)
                fail("nested too deeply");
        }
        // A null child is stored too, so that operands keep their fixed positions.
        parent.operands.push_back(std::move(child));
    }

    // Statements until one of `terminators` opens a tag ({% endfor %} ...), which is left unread.
    Block parseBlock(std::initializer_list<std::string_view> terminators) {
        const Nested nested(*this);
        Block block;
        for (;;) {
            const Token& token = peek();
            // Running out of tokens is not reported here, whatever the terminators. The tag parser
            // that asked for the body then expects an opening tag, finds End and fails, which is
            // how an unclosed if or for is caught.
            if (token.type == Type::End)
                return block;
            if (token.type == Type::Text) {
                auto statement = makeStatement(Statement::Kind::Text, token.line);
                statement->text = next().text;
                block.push_back(std::move(statement));
            } else if (token.type == Type::ExpressionOpen) {
                next();
                auto statement = makeStatement(Statement::Kind::Output, token.line);
                statement->expression = parseExpression();
                expect(Type::ExpressionClose, "'}}'");
                block.push_back(std::move(statement));
            } else {
                // The keyword is inspected one token ahead, with the tag's opening still unread,
                // so the caller can see which terminator ended the body. A closing word that is
                // not among the terminators goes on to parseStatement() and is refused there as
                // unsupported.
                const Token& keyword = peek(1);
                for (const std::string_view terminator : terminators)
                    if (keyword.type == Type::Name && keyword.text == terminator)
                        return block;
                next();
                block.push_back(parseStatement());
            }
        }
    }

    // Reads a complete closing tag. It fits where parseBlock() was given a single terminator; with
    // several, the caller reads the keyword itself to tell them apart.
    void endTag(std::string_view name) {
        expect(Type::StatementOpen, "'{%'");
        if (!acceptName(name))
            fail("expected '" + std::string(name) + "'");
        expect(Type::StatementClose, "'%}'");
    }

    StatementPtr parseStatement() {
        // The tag's opening has been read by parseBlock(), so this is the keyword's line. It is
        // passed on because the tag parsers start after the keyword.
        const int line = peek().line;
        const std::string keyword = expectName();
        if (keyword == "if")
            return parseIf(line);
        if (keyword == "for")
            return parseFor(line);
        if (keyword == "set")
            return parseSet(line);
        if (keyword == "macro")
            return parseMacro(line);
        if (keyword == "break" || keyword == "continue") {
            expect(Type::StatementClose, "'%}'");
            return makeStatement(keyword == "break" ? Statement::Kind::Break : Statement::Kind::Continue, line);
        }
        fail("the '" + keyword + "' tag is not supported");
    }

    StatementPtr parseIf(int line) {
        auto statement = makeStatement(Statement::Kind::If, line);
        statement->expression = parseExpression();
        expect(Type::StatementClose, "'%}'");
        statement->body = parseBlock({"elif", "else", "endif"});
        expect(Type::StatementOpen, "'{%'");
        const int branchLine = peek().line;
        const std::string keyword = expectName();
        // An elif becomes an if alone in the else branch: if a, elif b, endif gives If(a) whose
        // otherwise holds If(b). The inner call reads the rest of the chain including the one
        // endif they share, so this branch returns without reading a closing tag. The body's own
        // level has been released by now, so without this Nested a long chain would recurse
        // uncounted.
        if (keyword == "elif") {
            const Nested nested(*this); // each elif nests in the if before it
            statement->otherwise.push_back(parseIf(branchLine));
            return statement;
        }
        if (keyword == "else") {
            expect(Type::StatementClose, "'%}'");
            statement->otherwise = parseBlock({"endif"});
            endTag("endif");
            return statement;
        }
        if (keyword != "endif")
            fail("expected 'endif'");
        expect(Type::StatementClose, "'%}'");
        return statement;
    }

    StatementPtr parseFor(int line) {
        auto statement = makeStatement(Statement::Kind::For, line);
        // One name takes the whole item, while several, as in "for k, v in pairs", make the
        // renderer unpack each item into exactly that many parts.
        do
            statement->targets.push_back(expectName());
        while (acceptOperator(","));
        if (!acceptName("in"))
            fail("expected 'in'");
        statement->expression = parseOr(); // a bare "if" here starts the loop filter
        if (acceptName("if"))
            statement->filter = parseOr();
        if (atName("recursive"))
            fail("recursive loops are not supported");
        expect(Type::StatementClose, "'%}'");
        statement->body = parseBlock({"else", "endfor"});
        expect(Type::StatementOpen, "'{%'");
        // The else of a loop is kept in otherwise, which the renderer uses when no item is left
        // after the filter. It must be followed by endfor directly, since endfor is the one
        // terminator its block accepts.
        if (acceptName("else")) {
            expect(Type::StatementClose, "'%}'");
            statement->otherwise = parseBlock({"endfor"});
            endTag("endfor");
        } else {
            if (!acceptName("endfor"))
                fail("expected 'endfor'");
            expect(Type::StatementClose, "'%}'");
        }
        return statement;
    }

    StatementPtr parseSet(int line) {
        auto statement = makeStatement(Statement::Kind::Set, line);
        // One target means a plain variable. Two mean an attribute of a namespace, so "set
        // ns.count = 1" stores ns and count, and the renderer tells the two forms apart by the
        // number of targets alone.
        statement->targets.push_back(expectName());
        if (acceptOperator("."))
            statement->targets.push_back(expectName());
        if (atOperator(","))
            fail("tuple assignment is not supported");
        // A tag that closes right after its target is the block form, whose value is the rendered
        // text up to endset. The statement was made as Set, so its kind is changed here.
        if (peek().type == Type::StatementClose) {
            next();
            statement->kind = Statement::Kind::SetBlock;
            statement->body = parseBlock({"endset"});
            endTag("endset");
            return statement;
        }
        expectOperator("=");
        statement->expression = parseExpression();
        expect(Type::StatementClose, "'%}'");
        return statement;
    }

    StatementPtr parseMacro(int line) {
        auto statement = makeStatement(Statement::Kind::Macro, line);
        statement->text = expectName();
        expectOperator("(");
        // targets and defaults grow in step, with null for a parameter that has no default: (a,
        // b=1) gives the targets a and b and the defaults null and 1. The renderer indexes both
        // with the same number. Since the loop tests for ")" after a comma, a trailing comma is
        // accepted.
        while (!acceptOperator(")")) {
            statement->targets.push_back(expectName());
            statement->defaults.push_back(acceptOperator("=") ? parseExpression() : nullptr);
            if (!atOperator(")"))
                expectOperator(",");
        }
        expect(Type::StatementClose, "'%}'");
        statement->body = parseBlock({"endmacro"});
        endTag("endmacro");
        return statement;
    }

    static StatementPtr makeStatement(Statement::Kind kind, int line) {
        auto s = std::make_unique<Statement>();
        s->kind = kind;
        s->line = line;
        return s;
    }

    ExpressionPtr make(Expression::Kind kind, int line) {
        auto e = std::make_unique<Expression>();
        e->kind = kind;
        e->line = line;
        return e;
    }

    ExpressionPtr binary(std::string op, ExpressionPtr left, ExpressionPtr right) {
        // The line is taken from the left operand before it is moved away, and so an expression
        // spanning lines carries the line it starts on.
        auto e = make(Expression::Kind::Binary, left->line);
        e->name = std::move(op);
        adopt(*e, std::move(left));
        adopt(*e, std::move(right));
        return e;
    }

    ExpressionPtr parseExpression() {
        // Brackets, arguments and else branches come back through this method, so counting a level
        // here covers recursion through them.
        const Nested nested(*this);
        ExpressionPtr value = parseOr();
        while (atName("if")) {
            next();
            // The operands are stored in evaluation order, not source order: "x if c else y"
            // becomes c, x, y. Without an else there are two operands, and the renderer takes the
            // missing third as undefined. An else branch is read by a recursive call that takes
            // any further "if" with it, so the loop repeats after an if that has no else.
            auto e = make(Expression::Kind::Conditional, value->line);
            adopt(*e, parseOr());
            adopt(*e, std::move(value));
            if (acceptName("else"))
                adopt(*e, parseExpression());
            value = std::move(e);
        }
        return value;
    }

    // The binary levels share one shape: read an operand of the next tighter level, then fold
    // further ones in from the left, so a - b - c groups as (a - b) - c. The loop adds height
    // without recursion, which adopt() accounts for.
    ExpressionPtr parseOr() {
        ExpressionPtr left = parseAnd();
        while (acceptName("or"))
            left = binary("or", std::move(left), parseAnd());
        return left;
    }

    ExpressionPtr parseAnd() {
        ExpressionPtr left = parseNot();
        while (acceptName("and"))
            left = binary("and", std::move(left), parseNot());
        return left;
    }

    ExpressionPtr parseNot() {
        // The operand is read at this level or tighter, so "not a in b" negates the whole
        // membership test and "not not a" recurses, one counted level for each word.
        if (atName("not")) {
            const Nested nested(*this);
            auto e = make(Expression::Kind::Unary, next().line);
            e->name = "not";
            adopt(*e, parseNot());
            return e;
        }
        return parseComparison();
    }

    ExpressionPtr parseComparison() {
        ExpressionPtr left = parseAdditive();
        for (;;) {
            if (peek().type == Type::Operator &&
                (peek().text == "==" || peek().text == "!=" || peek().text == "<" || peek().text == ">" ||
                 peek().text == "<=" || peek().text == ">=")) {
                const std::string op = next().text;
                left = binary(op, std::move(left), parseAdditive());
            } else if (atName("in")) {
                next();
                left = binary("in", std::move(left), parseAdditive());
            } else if (atName("not") && peek(1).type == Type::Name && peek(1).text == "in") {
                next();
                next();
                left = binary("not in", std::move(left), parseAdditive());
            } else {
                return left;
            }
        }
    }

    ExpressionPtr parseAdditive() {
        ExpressionPtr left = parseConcat();
        while (atOperator("+") || atOperator("-")) {
            const std::string op = next().text;
            left = binary(op, std::move(left), parseConcat());
        }
        return left;
    }

    // Joining binds tighter than + and - but looser than *, so a + b ~ c groups as a + (b ~ c).
    ExpressionPtr parseConcat() {
        ExpressionPtr left = parseMultiplicative();
        while (acceptOperator("~"))
            left = binary("~", std::move(left), parseMultiplicative());
        return left;
    }

    ExpressionPtr parseMultiplicative() {
        ExpressionPtr left = parseUnary();
        while (atOperator("*") || atOperator("/") || atOperator("//") || atOperator("%")) {
            const std::string op = next().text;
            left = binary(op, std::move(left), parseUnary());
        }
        return left;
    }

    ExpressionPtr parseUnary() {
        // Signs may be stacked, as in - - x, and each one recurses, hence the counted level.
        if (atOperator("-") || atOperator("+")) {
            const Nested nested(*this);
            auto e = make(Expression::Kind::Unary, peek().line);
            e->name = next().text;
            adopt(*e, parseUnary());
            return e;
        }
        return parseFiltersAndTests(parsePostfix(parsePrimary()));
    }

    ExpressionPtr parsePrimary() {
        const Token& token = peek();
        switch (token.type) {
        case Type::String: {
            auto e = make(Expression::Kind::Literal, token.line);
            std::string text = next().text;
            while (peek().type == Type::String) // adjacent literals join, as in Python
                text += next().text;
            e->literal = Value(std::move(text));
            return e;
        }
        case Type::Integer: {
            auto e = make(Expression::Kind::Literal, token.line);
            e->literal = Value(number<int64_t>(next().text, "integer"));
            return e;
        }
        case Type::Float: {
            auto e = make(Expression::Kind::Literal, token.line);
            e->literal = Value(number<double>(next().text, "number"));
            return e;
        }
        case Type::Name: {
            // Starts as a literal and is turned into a variable reference unless the word is one
            // of the constants. The constants are settled here, so a variable called true or none
            // cannot be read by that name.
            auto e = make(Expression::Kind::Literal, token.line);
            const std::string& name = token.text;
            if (name == "true" || name == "True")
                e->literal = Value(true);
            else if (name == "false" || name == "False")
                e->literal = Value(false);
            else if (name == "none" || name == "None")
                e->literal = Value(Value::None{});
            else {
                e->kind = Expression::Kind::Name;
                e->name = name;
            }
            next();
            return e;
        }
        case Type::Operator:
            if (token.text == "(") {
                next();
                ExpressionPtr inner = parseExpression();
                // The comma decides: (a) is just a, returned without a node of its own, while (a,)
                // is a list of one item.
                if (atOperator(","))
                    return parseSequence(Expression::Kind::List, ")", std::move(inner), token.line);
                expectOperator(")");
                return inner;
            }
            if (token.text == "[") {
                next();
                return parseSequence(Expression::Kind::List, "]", nullptr, token.line);
            }
            if (token.text == "{") {
                next();
                auto e = make(Expression::Kind::Dict, token.line);
                // Keys and values alternate in operands, so {'a': 1, 'b': 2} has four, and the
                // renderer reads them back in pairs. A comma before the closing brace is accepted.
                while (!acceptOperator("}")) {
                    adopt(*e, parseExpression());
                    expectOperator(":");
                    adopt(*e, parseExpression());
                    if (!atOperator("}"))
                        expectOperator(",");
                }
                return e;
            }
            break;
        default:
            break;
        }
        fail("unexpected '" + token.text + "'");
    }

    // A list or tuple literal (tuples are lists here) up to `close`, `first` already read.
    ExpressionPtr parseSequence(Expression::Kind kind, std::string_view close, ExpressionPtr first, int line) {
        auto e = make(kind, line);
        if (first) {
            adopt(*e, std::move(first));
            if (!atOperator(close))
                expectOperator(",");
        }
        // Testing for the closing bracket at the top of the loop allows both an empty [] and a
        // trailing comma. Reaching the end of the template makes parseExpression() fail, so the
        // loop cannot run on.
        while (!acceptOperator(close)) {
            adopt(*e, parseExpression());
            if (!atOperator(close))
                expectOperator(",");
        }
        return e;
    }

    ExpressionPtr parsePostfix(ExpressionPtr subject) {
        // Each round wraps what has been read so far, so a.b[0](x) becomes a call of an index of
        // an attribute of a. The parenthesis is only peeked at, because parseCall() reads it
        // itself.
        for (;;) {
            if (acceptOperator(".")) {
                auto e = make(Expression::Kind::Attribute, subject->line);
                e->name = expectName();
                adopt(*e, std::move(subject));
                subject = std::move(e);
            } else if (acceptOperator("[")) {
                subject = parseSubscript(std::move(subject));
            } else if (atOperator("(")) {
                subject = parseCall(Expression::Kind::Call, std::move(subject), {});
            } else {
                return subject;
            }
        }
    }

    ExpressionPtr parseSubscript(ExpressionPtr subject) {
        // Begins with one empty slot, and each colon opens another, which an expression may then
        // fill. So [1:] gives 1 and null, [::2] gives null, null and 2, and [] leaves the single
        // slot null.
        std::vector<ExpressionPtr> parts(1);
        bool isSlice = false;
        while (!acceptOperator("]")) {
            if (acceptOperator(":")) {
                isSlice = true;
                parts.emplace_back();
                continue;
            }
            // A filled slot followed by neither a colon nor the closing bracket, as in a[1 2],
            // ends up here.
            if (parts.back())
                fail("expected ']'");
            parts.back() = parseExpression();
        }
        if (!isSlice) {
            if (!parts[0])
                fail("empty subscript");
            auto e = make(Expression::Kind::Index, subject->line);
            adopt(*e, std::move(subject));
            adopt(*e, std::move(parts[0]));
            return e;
        }
        if (parts.size() > 3)
            fail("a slice has at most three parts");
        auto e = make(Expression::Kind::Slice, subject->line);
        adopt(*e, std::move(subject));
        // Pads the missing bounds with null so that a slice has exactly four operands: subject,
        // start, stop and step.
        parts.resize(3);
        for (auto& part : parts)
            adopt(*e, std::move(part));
        return e;
    }

    // Arguments in parentheses after `subject`, positional or name=value.
    ExpressionPtr parseCall(Expression::Kind kind, ExpressionPtr subject, std::string name) {
        auto e = make(kind, subject->line);
        e->name = std::move(name);
        adopt(*e, std::move(subject));
        // Filters may come without parentheses, and such a node has just the subject as its
        // operand.
        if (!acceptOperator("("))
            return e;
        while (!acceptOperator(")")) {
            // keywords runs parallel to the operands after the subject, with an empty string for a
            // positional argument: f(1, x=2) has the operands f, 1, 2 and the keywords "" and "x".
            // Two tokens of lookahead are needed, since a name alone could also start an ordinary
            // expression such as x + 1.
            if (peek().type == Type::Name && peek(1).type == Type::Operator && peek(1).text == "=") {
                e->keywords.push_back(next().text);
                next();
            } else {
                e->keywords.emplace_back();
            }
            adopt(*e, parseExpression());
            if (!atOperator(")"))
                expectOperator(",");
        }
        return e;
    }

    ExpressionPtr parseFiltersAndTests(ExpressionPtr subject) {
        for (;;) {
            if (acceptOperator("|")) {
                const std::string name = expectName();
                subject = parseCall(Expression::Kind::Filter, std::move(subject), name);
            } else if (atName("is")) {
                next();
                const bool negated = acceptName("not");
                const std::string name = expectName();
                // The subject is moved only when a parenthesis follows. Otherwise test is null and
                // the subject is still intact for the node built below.
                ExpressionPtr test = atOperator("(") ? parseCall(Expression::Kind::Test, std::move(subject), name) : nullptr;
                if (!test) {
                    test = make(Expression::Kind::Test, subject->line);
                    test->name = name;
                    adopt(*test, std::move(subject));
                    // A single bare argument, as in "is divisibleby 3" or "is equalto 'x'".
                    if (peek().type == Type::String || peek().type == Type::Integer || peek().type == Type::Float ||
                        (peek().type == Type::Name && !atName("and") && !atName("or") && !atName("else") &&
                         !atName("if") && !atName("in") && !atName("not") && !atName("is"))) {
                        // The words excluded in the condition continue the surrounding expression.
                        // Without that, "x is defined and y" would take "and" as a variable given
                        // to the test. The empty keyword marks the argument as positional and
                        // keeps keywords in step with operands.
                        test->keywords.emplace_back();
                        adopt(*test, parsePostfix(parsePrimary()));
                    }
                }
                // "is not" is stored as a flag on the test instead of a separate "not" node; the
                // renderer flips the result by it.
                test->negated = negated;
                subject = std::move(test);
            } else {
                return subject;
            }
        }
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    // Levels open at this moment, changed by Nested alone, so it falls back as the methods return.
    int m_depth = 0;
};

} // namespace

// The Parser and its tokens last for this call only, and the returned Block is what remains.
Block parse(std::string_view source) {
    return Parser(tokenize(source)).parseTemplate();
}

} // namespace llm::jinja
