/*
 * Turns a list of token strings back into one text, following the decoder section of
 * tokenizer.json. The constructor flattens that JSON, nested sequences included, into an ordered
 * list of steps, and decode runs them one after another over the whole token list. A step rewrites
 * the tokens in place or replaces the list outright, so each one sees what the earlier ones left
 * and their order shapes the result. The remaining tokens are joined at the end, with spaces
 * between them only when the config was null.
 */
#include "llm/text/Decoder.h"

#include "llm/Error.h"
#include "llm/text/ByteLevel.h"
#include "llm/text/TextOps.h"
#include "llm/text/Utf8.h"

namespace llm {

namespace {

constexpr std::string_view kWhere = "tokenizer.json decoder";

// Gives the value of a token spelled <0xNN> and nullopt for everything else, which the caller then
// keeps as plain text. Each hex digit shifts the value by four bits: for <0x4A> it is 4 first,
// then 4 * 16 + 10 = 74.
std::optional<unsigned char> byteToken(std::string_view token) {
    if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>')
        return std::nullopt;
    unsigned value = 0;
    for (const char c : token.substr(3, 2)) {
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else
            return std::nullopt;
    }
    return static_cast<unsigned char>(value);
}

std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    size_t pos = 0;
    // utf8::next moves pos past the character it reads, which is what ends this loop.
    while (pos < text.size())
        out.push_back(utf8::next(text, pos));
    return out;
}

} // namespace

Decoder::Decoder(const json::json& config) {
    if (config.is_null())
        m_joinWithSpaces = true;
    else
        add(config);
}

Decoder::~Decoder() = default;

// Steps are appended depth first, so a sequence inside a sequence lands in m_steps at the place
// where it stands in the file.
void Decoder::add(const json::json& config) {
    const std::string type = json::type(config, kWhere);
    if (type == "Sequence") {
        for (const auto& step : json::member(config, "decoders", kWhere))
            add(step);
    } else if (type == "ByteLevel") {
        m_steps.push_back({.kind = Kind::ByteLevel});
    } else if (type == "Metaspace") {
        Step step{.kind = Kind::Metaspace, .character = json::stringOr(config, "replacement", "\xE2\x96\x81")};
        // An explicit prepend_scheme wins; without it add_prefix_space decides, and with neither
        // the scheme is "always". So add_prefix_space false on its own gives "never", and the
        // first token keeps its spaces.
        const std::string scheme =
            json::stringOr(config, "prepend_scheme", json::boolOr(config, "add_prefix_space", true) ? "always" : "never");
        step.stripFirst = scheme != "never";
        m_steps.push_back(std::move(step));
    } else if (type == "Replace") {
        m_steps.push_back({.kind = Kind::Replace, .replacement = json::replacement(config, kWhere)});
    } else if (type == "ByteFallback") {
        m_steps.push_back({.kind = Kind::ByteFallback});
    } else if (type == "Fuse") {
        m_steps.push_back({.kind = Kind::Fuse});
    } else if (type == "Strip") {
        Step step{.kind = Kind::Strip, .character = json::string(config, "content", kWhere)};
        // apply compares against a single code point, so an empty or longer content is refused
        // while loading.
        if (characters(step.character).size() != 1)
            throw Error(std::string(kWhere) + ": Strip content must be one character");
        step.start = json::member(config, "start", kWhere).get<size_t>();
        step.stop = json::member(config, "stop", kWhere).get<size_t>();
        m_steps.push_back(std::move(step));
    } else {
        json::unsupported(kWhere, type);
    }
}

std::string Decoder::decode(std::vector<std::string> tokens) const {
    for (const Step& step : m_steps)
        apply(step, tokens);
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (m_joinWithSpaces && i > 0)
            out += ' ';
        out += tokens[i];
    }
    return out;
}

void Decoder::apply(const Step& step, std::vector<std::string>& tokens) {
    switch (step.kind) {
    case Kind::ByteLevel: {
        // One text from all bytes, so characters split across tokens join up.
        std::string bytes;
        for (const std::string& token : tokens)
            bytes += byteLevel::decode(token).value_or(token);
        // The list now holds one entry, so a later Strip works on the ends of the whole text and
        // not of each token.
        tokens = {utf8::toValid(bytes)};
        break;
    }
    case Kind::Metaspace: {
        const char32_t replacement = characters(step.character).at(0);
        for (size_t i = 0; i < tokens.size(); ++i) {
            std::string out;
            // With stripFirst set, the first token loses its replacement characters; in the others
            // each becomes a space. With "_" as the replacement, the tokens "_Hello" and "_world"
            // become "Hello" and " world".
            for (const char32_t c : characters(tokens[i])) {
                if (c != replacement)
                    utf8::append(out, c);
                else if (i > 0 || !step.stripFirst)
                    out += ' ';
            }
            tokens[i] = std::move(out);
        }
        break;
    }
    case Kind::Replace:
        for (std::string& token : tokens)
            token = step.replacement.apply(token);
        break;
    case Kind::ByteFallback: {
        // Runs of <0xNN> become their text, or one U+FFFD per byte when they are not valid UTF-8.
        std::vector<std::string> out;
        std::string bytes;
        size_t byteCount = 0;
        // Ends the current run, which is judged as a whole: <0xC3> followed by <0xA9> gives the
        // one token "é", while <0xC3> alone gives one U+FFFD.
        const auto flush = [&] {
            if (byteCount == 0)
                return;
            if (utf8::isValid(bytes))
                out.push_back(bytes);
            else
                for (size_t i = 0; i < byteCount; ++i)
                    out.emplace_back(utf8::kReplacement);
            bytes.clear();
            byteCount = 0;
        };
        for (std::string& token : tokens) {
            if (const auto byte = byteToken(token)) {
                bytes += static_cast<char>(*byte);
                ++byteCount;
            } else {
                // The pending bytes must go out before this token, or the text would change its
                // order.
                flush();
                out.push_back(std::move(token));
            }
        }
        // A run that reaches the end of the list has no later token to flush it.
        flush();
        tokens = std::move(out);
        break;
    }
    case Kind::Fuse: {
        std::string joined;
        for (const std::string& token : tokens)
            joined += token;
        tokens = {std::move(joined)};
        break;
    }
    case Kind::Strip: {
        const char32_t content = characters(step.character).at(0);
        for (std::string& token : tokens) {
            const std::vector<char32_t> chars = characters(token);
            // Trims at most start copies of the content from the front and stop copies from the
            // back, halting at the first other character. With a space as content, start 1 and
            // stop 0, two spaces and "a" become one space and "a". The test end > begin stops the
            // back trim once nothing is left.
            size_t begin = 0, end = chars.size();
            while (begin < std::min(step.start, chars.size()) && chars[begin] == content)
                ++begin;
            for (size_t i = 0; i < step.stop && end > begin && chars[end - 1] == content; ++i)
                --end;
            std::string out;
            for (size_t i = begin; i < end; ++i)
                utf8::append(out, chars[i]);
            token = std::move(out);
        }
        break;
    }
    }
}

} // namespace llm
