/*
 * Turns template source into a flat list of tokens closed by an End token. tokenize() first
 * adjusts white space in preprocess() and then gives the result to a Scanner, which walks it once,
 * switching between literal text and tags. Expression and statement tags yield an open token,
 * their contents and a close token, while comments yield nothing. Position, line count and a
 * pending strip request are members, which lets a dash in one tag trim the text on either side. A
 * Scanner is good for one run, since run() moves its tokens out.
 */
#include "llm/text/jinja/Lexer.h"

#include "llm/Error.h"
#include "llm/text/Utf8.h"

#include <array>
#include <cctype>
#include <charconv>

namespace llm::jinja {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// lstrip_blocks and trim_blocks, as the Hub's JavaScript renderer applies them to the source:
// blanks before a block or comment tag that opens a line go, as does the newline after one.
std::string preprocess(std::string_view source) {
    // Only one final newline is dropped, so a template ending in two keeps one.
    if (source.ends_with('\n'))
        source.remove_suffix(1);
    std::string stripped;
    stripped.reserve(source.size());
    size_t lineStart = 0;
    // The comparison includes size() so that an empty last line is visited too. Since lineStart
    // ends up one past the size, the loop still stops.
    while (lineStart <= source.size()) {
        size_t lineEnd = source.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = source.size();
        std::string_view line = source.substr(lineStart, lineEnd - lineStart);
        const size_t firstNonBlank = line.find_first_not_of(" \t");
        // Only blanks in front of the tag are removed, and only when nothing else precedes it on
        // the line. A line opening with {{ keeps its indentation, because that is output.
        if (firstNonBlank != std::string_view::npos && firstNonBlank + 1 < line.size() && line[firstNonBlank] == '{' &&
            (line[firstNonBlank + 1] == '%' || line[firstNonBlank + 1] == '#' || line[firstNonBlank + 1] == '-'))
            line.remove_prefix(firstNonBlank);
        stripped.append(line);
        if (lineEnd < source.size())
            stripped += '\n';
        lineStart = lineEnd + 1;
    }
    std::string out;
    out.reserve(stripped.size());
    for (size_t i = 0; i < stripped.size(); ++i) {
        out += stripped[i];
        // Skips the newline by stepping over it once the brace is copied. Only one is dropped, so
        // a blank line after a block tag still shows, and a newline after }} stays.
        if (stripped[i] == '}' && i > 0 && (stripped[i - 1] == '%' || stripped[i - 1] == '#' || stripped[i - 1] == '-') &&
            i + 1 < stripped.size() && stripped[i + 1] == '\n')
            ++i;
    }
    return out;
}

class Scanner {
public:
    explicit Scanner(std::string source) : m_src(std::move(source)) {}

    std::vector<Token> run() {
        while (m_pos < m_src.size()) {
            // The text before a tag is added even when empty, because addText() also uses up a
            // pending strip request. Without that, a dash would reach past the next tag to later
            // text.
            const size_t open = findTagOpen(m_pos);
            addText(m_src.substr(m_pos, open - m_pos));
            if (open == m_src.size())
                break;
            m_pos = open;
            scanTag();
        }
        m_tokens.push_back({Token::Type::End, {}, m_line});
        return std::move(m_tokens);
    }

private:
    // Returns the source size when no tag is left, which run() takes as the sign to stop.
    size_t findTagOpen(size_t from) const {
        for (size_t i = from; i + 1 < m_src.size(); ++i)
            if (m_src[i] == '{' && (m_src[i + 1] == '{' || m_src[i + 1] == '%' || m_src[i + 1] == '#'))
                return i;
        return m_src.size();
    }

    // Strips leading white space if the tag before ended in a dash. Text that ends up empty
    // produces no token.
    void addText(std::string text) {
        if (m_stripNext) {
            size_t i = 0;
            while (i < text.size() && isSpace(text[i]))
                ++i;
            text.erase(0, i);
            m_stripNext = false;
        }
        countLines(text);
        if (!text.empty())
            m_tokens.push_back({Token::Type::Text, std::move(text), m_line});
    }

    void countLines(std::string_view text) {
        for (const char c : text)
            m_line += c == '\n';
    }

    // Looks only at the last token, so it must run before the new tag's open token is pushed. Text
    // that was all white space is removed entirely.
    void stripPreviousText() {
        if (m_tokens.empty() || m_tokens.back().type != Token::Type::Text)
            return;
        std::string& text = m_tokens.back().text;
        while (!text.empty() && isSpace(text.back()))
            text.pop_back();
        if (text.empty())
            m_tokens.pop_back();
    }

    void scanTag() {
        const char kind = m_src[m_pos + 1];
        m_pos += 2;
        // A dash right after the opening always means trimming, so "{{-1}}" holds the number 1,
        // while "{{ -1 }}" holds a minus and a 1.
        if (m_pos < m_src.size() && m_src[m_pos] == '-') {
            stripPreviousText();
            ++m_pos;
        }
        if (kind == '#') {
            const size_t close = m_src.find("#}", m_pos);
            if (close == std::string::npos)
                fail("unterminated comment");
            countLines(std::string_view(m_src).substr(m_pos, close - m_pos));
            // m_pos is already past an opening dash, so in "{#-#}" the single dash counts only as
            // the opening one and the text after it is left alone.
            m_stripNext = close > m_pos && m_src[close - 1] == '-';
            m_pos = close + 2;
            return;
        }
        const bool expression = kind == '{';
        m_tokens.push_back({expression ? Token::Type::ExpressionOpen : Token::Type::StatementOpen, {}, m_line});
        const char closer = expression ? '}' : '%';
        for (;;) {
            while (m_pos < m_src.size() && isSpace(m_src[m_pos]))
                m_line += m_src[m_pos++] == '\n';
            if (m_pos >= m_src.size())
                fail("unterminated tag");
            // Tested before the plain closer and before scanToken(), which would otherwise read
            // the dash as a minus. compare() shortens its range at the end of the source, so a
            // cut-off closer simply does not match.
            if (m_src.compare(m_pos, 3, std::string{'-', closer, '}'}) == 0) {
                m_stripNext = true;
                m_pos += 3;
                break;
            }
            if (m_src.compare(m_pos, 2, std::string{closer, '}'}) == 0) {
                m_pos += 2;
                break;
            }
            scanToken();
        }
        m_tokens.push_back({expression ? Token::Type::ExpressionClose : Token::Type::StatementClose, {}, m_line});
    }

    // Reads one token and moves m_pos past it. The caller has already skipped white space and made
    // sure a character is left. Keywords are not told apart here and come out as Name.
    void scanToken() {
        const char c = m_src[m_pos];
        if (c == '"' || c == '\'') {
            scanString(c);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            const size_t start = m_pos;
            while (m_pos < m_src.size() && std::isdigit(static_cast<unsigned char>(m_src[m_pos])))
                ++m_pos;
            bool isFloat = false;
            // A point belongs to the number only if a digit follows. "1.5" is one Float, while
            // "1.x" gives an Integer, the operator "." and a Name.
            if (m_pos + 1 < m_src.size() && m_src[m_pos] == '.' && std::isdigit(static_cast<unsigned char>(m_src[m_pos + 1]))) {
                isFloat = true;
                ++m_pos;
                while (m_pos < m_src.size() && std::isdigit(static_cast<unsigned char>(m_src[m_pos])))
                    ++m_pos;
            }
            m_tokens.push_back({isFloat ? Token::Type::Float : Token::Type::Integer, m_src.substr(start, m_pos - start), m_line});
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t start = m_pos;
            while (m_pos < m_src.size() && (std::isalnum(static_cast<unsigned char>(m_src[m_pos])) || m_src[m_pos] == '_'))
                ++m_pos;
            m_tokens.push_back({Token::Type::Name, m_src.substr(start, m_pos - start), m_line});
        } else {
            static constexpr std::array<std::string_view, 6> kTwoCharacter = {"==", "!=", "<=", ">=", "//", "**"};
            // Pairs are tried before single characters, or "<=" would come out as "<" and "=". A
            // lone "!" is not in the single set below and is an error.
            for (const std::string_view op : kTwoCharacter) {
                if (m_src.compare(m_pos, 2, op) == 0) {
                    m_tokens.push_back({Token::Type::Operator, std::string(op), m_line});
                    m_pos += 2;
                    return;
                }
            }
            if (std::string_view("+-*/%~|()[]{},.:=<>").find(c) == std::string_view::npos)
                fail(std::string("unexpected character '") + c + "'");
            m_tokens.push_back({Token::Type::Operator, std::string(1, c), m_line});
            ++m_pos;
        }
    }

    // The token holds the decoded value without its quotes, so later stages need not handle
    // escapes again.
    void scanString(char quote) {
        std::string value;
        ++m_pos;
        while (m_pos < m_src.size() && m_src[m_pos] != quote) {
            char c = m_src[m_pos++];
            if (c == '\n')
                ++m_line;
            // The escaped character is consumed here, so an escaped quote does not end the string.
            // Quotes and backslashes fall to the default case and stand for themselves.
            if (c == '\\' && m_pos < m_src.size()) {
                const char escaped = m_src[m_pos++];
                switch (escaped) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': {
                    unsigned code = 0;
                    const char* digits = m_src.data() + m_pos;
                    if (m_pos + 4 > m_src.size() || std::from_chars(digits, digits + 4, code, 16).ptr != digits + 4)
                        fail("bad \\u escape");
                    utf8::append(value, static_cast<char32_t>(code));
                    m_pos += 4;
                    // The character is already appended as UTF-8, so this moves on to the next one
                    // in the loop and skips the single-byte append below.
                    continue;
                }
                default: c = escaped; break;
                }
            }
            value += c;
        }
        if (m_pos >= m_src.size())
            fail("unterminated string");
        ++m_pos;
        m_tokens.push_back({Token::Type::String, std::move(value), m_line});
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw Error("chat template line " + std::to_string(m_line) + ": " + what);
    }

    std::string m_src;
    size_t m_pos = 0;
    int m_line = 1;
    bool m_stripNext = false;
    std::vector<Token> m_tokens;
};

} // namespace

std::vector<Token> tokenize(std::string_view source) {
    return Scanner(preprocess(source)).run();
}

} // namespace llm::jinja
