/*
 * Cuts text into pieces by the pre_tokenizer section of tokenizer.json. The constructor flattens
 * the config into ordered steps; split starts with the whole text as one piece, and each step
 * turns the current list into a new one. Split and Metaspace steps share splitPiece for their
 * cutting. Cuts by regex or literal pass through spansOf, which covers the text without holes, so
 * text between matches is lost only when a split behaviour removes it.
 */
#include "llm/text/PreTokenizer.h"

#include "llm/Error.h"
#include "llm/text/ByteLevel.h"
#include "llm/text/Regex.h"
#include "llm/text/TextOps.h"

#include <algorithm>
#include <utility>

namespace llm {

namespace {

constexpr std::string_view kWhere = "tokenizer.json pre_tokenizer";

// GPT-2's pattern, used by ByteLevel with use_regex.
constexpr std::string_view kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

struct Span {
    size_t begin, end;
    bool isMatch;
};

// The whole text as alternating gaps and matches, as the Hub's Split sees it.
std::vector<Span> spansOf(size_t length, const std::vector<std::pair<size_t, size_t>>& matches) {
    // The matches must be in ascending order and must not overlap. A length of 5 with the match
    // {2, 4} gives the spans {0, 2}, {2, 4} and {4, 5}. Matches that touch stay separate spans
    // with no gap between them.
    std::vector<Span> spans;
    size_t previous = 0;
    for (const auto& [begin, end] : matches) {
        if (previous != begin)
            spans.push_back({previous, begin, false});
        spans.push_back({begin, end, true});
        previous = end;
    }
    if (previous != length)
        spans.push_back({previous, length, false});
    return spans;
}

std::vector<std::pair<size_t, size_t>> literalMatches(std::string_view text, std::string_view literal) {
    std::vector<std::pair<size_t, size_t>> matches;
    // An empty literal is found at every position and would never move hit forward, so the loop
    // below would not end.
    if (literal.empty())
        return matches;
    // Searching on from the end of the last hit keeps matches from overlapping: "aa" is found once
    // in "aaa", at {0, 2}.
    for (size_t hit = text.find(literal); hit != std::string_view::npos; hit = text.find(literal, hit + literal.size()))
        matches.emplace_back(hit, hit + literal.size());
    return matches;
}

} // namespace

PreTokenizer::PreTokenizer(const json::json& config) {
    if (!config.is_null())
        add(config);
}

PreTokenizer::~PreTokenizer() = default;

void PreTokenizer::add(const json::json& config) {
    const std::string type = json::type(config, kWhere);
    if (type == "Sequence") {
        for (const auto& step : json::member(config, "pretokenizers", kWhere))
            add(step);
    } else if (type == "Split") {
        Step step{.kind = Kind::Split};
        const json::Pattern pattern = json::pattern(config, kWhere);
        if (pattern.isRegex)
            step.regex = std::make_shared<const Regex>(pattern.text);
        else
            step.literal = pattern.text;
        const std::string behavior = json::string(config, "behavior", kWhere);
        if (behavior == "Removed")
            step.behavior = Behavior::Removed;
        else if (behavior == "Isolated")
            step.behavior = Behavior::Isolated;
        else if (behavior == "MergedWithPrevious")
            step.behavior = Behavior::MergedWithPrevious;
        else if (behavior == "MergedWithNext")
            step.behavior = Behavior::MergedWithNext;
        else if (behavior == "Contiguous")
            step.behavior = Behavior::Contiguous;
        else
            throw Error(std::string(kWhere) + ": Split behavior \"" + behavior + "\" is not supported");
        step.invert = json::boolOr(config, "invert", false);
        m_steps.push_back(std::move(step));
    } else if (type == "Digits") {
        Step step{.kind = Kind::Split};
        step.regex = std::make_shared<const Regex>(R"(\p{N})");
        // The regex matches one digit at a time. For "a12", Isolated gives "a", "1" and "2", while
        // Contiguous joins the touching matches and gives "a" and "12".
        step.behavior = json::boolOr(config, "individual_digits", false) ? Behavior::Isolated : Behavior::Contiguous;
        m_steps.push_back(std::move(step));
    } else if (type == "ByteLevel") {
        Step step{.kind = Kind::ByteLevel};
        step.addPrefixSpace = json::boolOr(config, "add_prefix_space", true);
        // A null regex tells applyByteLevel to encode the piece without cutting it.
        if (json::boolOr(config, "use_regex", true))
            step.regex = std::make_shared<const Regex>(kByteLevelPattern);
        m_steps.push_back(std::move(step));
    } else if (type == "Metaspace") {
        Step step{.kind = Kind::Metaspace};
        step.replacement = json::stringOr(config, "replacement", "\xE2\x96\x81");
        // An explicit prepend_scheme takes precedence over add_prefix_space; with neither, the
        // scheme is "always".
        const std::string scheme =
            json::stringOr(config, "prepend_scheme", json::boolOr(config, "add_prefix_space", true) ? "always" : "never");
        if (scheme == "always")
            step.prepend = Prepend::Always;
        else if (scheme == "first")
            step.prepend = Prepend::First;
        else if (scheme == "never")
            step.prepend = Prepend::Never;
        else
            throw Error(std::string(kWhere) + ": Metaspace prepend_scheme \"" + scheme + "\" is not supported");
        step.splitOnReplacement = json::boolOr(config, "split", true);
        m_steps.push_back(std::move(step));
    } else {
        json::unsupported(kWhere, type);
    }
}

std::vector<std::string> PreTokenizer::split(std::string text, bool atStart) const {
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    pieces.push_back(std::move(text));
    for (const Step& step : m_steps) {
        std::vector<std::string> next;
        next.reserve(pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            switch (step.kind) {
            case Kind::Split:
                splitPiece(step, pieces[i], next);
                break;
            case Kind::ByteLevel:
                applyByteLevel(step, pieces[i], next);
                break;
            case Kind::Metaspace:
                // An earlier step may have cut the text already, so only piece 0 of a text that
                // begins the input counts as first.
                applyMetaspace(step, pieces[i], atStart && i == 0, next);
                break;
            }
        }
        pieces = std::move(next);
    }
    return pieces;
}

void PreTokenizer::splitPiece(const Step& step, const std::string& piece, std::vector<std::string>& out) {
    std::vector<Span> spans =
        spansOf(piece.size(), step.regex ? step.regex->findAll(piece) : literalMatches(piece, step.literal));
    // The spans stay the same and only swap roles, so Removed then keeps the matches and drops the
    // gaps: splitting "a,b" at the comma leaves just ",".
    if (step.invert)
        for (Span& span : spans)
            span.isMatch = !span.isMatch;

    // Pieces as byte ranges; a match merges only into a neighbour that is not itself a match.
    std::vector<std::pair<size_t, size_t>> ranges;
    bool previousMatch = false;
    switch (step.behavior) {
    case Behavior::Removed:
        for (const Span& span : spans)
            if (!span.isMatch)
                ranges.emplace_back(span.begin, span.end);
        break;
    case Behavior::Isolated:
        for (const Span& span : spans)
            ranges.emplace_back(span.begin, span.end);
        break;
    case Behavior::MergedWithPrevious:
        // With "-" as the pattern, "a--b" becomes "a-", "-" and "b": the second hyphen follows a
        // match, so it stands alone. A match at the very start has nothing to join and stands
        // alone too.
        for (const Span& span : spans) {
            if (span.isMatch && !previousMatch && !ranges.empty())
                ranges.back().second = span.end;
            else
                ranges.emplace_back(span.begin, span.end);
            previousMatch = span.isMatch;
        }
        break;
    case Behavior::MergedWithNext:
        // Walking backwards means the span that follows in the text is already the last range, so
        // a match can extend it to the left. "a--b" becomes "a", "-" and "-b", collected from the
        // back and therefore reversed afterwards.
        for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
            if (it->isMatch && !previousMatch && !ranges.empty())
                ranges.back().first = it->begin;
            else
                ranges.emplace_back(it->begin, it->end);
            previousMatch = it->isMatch;
        }
        std::reverse(ranges.begin(), ranges.end());
        break;
    case Behavior::Contiguous:
        for (size_t i = 0; i < spans.size(); ++i) {
            // previousMatch starts as false, so without the test i > 0 a leading gap would call
            // back() on an empty list.
            if (i > 0 && spans[i].isMatch == previousMatch)
                ranges.back().second = spans[i].end;
            else
                ranges.emplace_back(spans[i].begin, spans[i].end);
            previousMatch = spans[i].isMatch;
        }
        break;
    }
    // A regex can match the empty string, which leaves a range without bytes; such ranges make no
    // piece.
    for (const auto& [begin, end] : ranges)
        if (end > begin)
            out.push_back(piece.substr(begin, end - begin));
}

void PreTokenizer::applyByteLevel(const Step& step, const std::string& piece, std::vector<std::string>& out) {
    // front() needs a piece of at least one byte. The space goes before each piece that does not
    // begin with one, not just the first of the text.
    const bool prefix = step.addPrefixSpace && piece.front() != ' ';
    const std::string prefixed = prefix ? " " + piece : std::string();
    // The view points into prefixed or piece, so a piece that needs no prefix is not copied, and
    // prefixed must live as long as text is used.
    const std::string_view text = prefix ? std::string_view(prefixed) : std::string_view(piece);
    if (!step.regex) {
        out.push_back(byteLevel::encode(text));
        return;
    }
    // The regex runs before the encoding so that it sees the text's own letters and spaces. Gaps
    // are encoded along with the matches. "Hello world" with a prefix is cut into " Hello" and "
    // world".
    for (const Span& span : spansOf(text.size(), step.regex->findAll(text)))
        if (span.end > span.begin)
            out.push_back(byteLevel::encode(text.substr(span.begin, span.end - span.begin)));
}

void PreTokenizer::applyMetaspace(const Step& step, const std::string& piece, bool first,
                                  std::vector<std::string>& out) {
    std::string text = replaceAll(piece, " ", step.replacement);
    // Text that already begins with the replacement gets no second one, so "a" and " a" come out
    // the same under Always.
    const bool startsWithReplacement = text.starts_with(step.replacement);
    if (!startsWithReplacement &&
        (step.prepend == Prepend::Always || (step.prepend == Prepend::First && first)))
        text.insert(0, step.replacement);
    if (!step.splitOnReplacement) {
        out.push_back(std::move(text));
        return;
    }
    // Each replacement character opens a new piece. With "_" as the replacement and Always, "a b"
    // becomes "_a_b" and then "_a" and "_b". Two spaces in a row give "_a", "_" and "_b", since a
    // match does not merge into another match.
    Step merged{.kind = Kind::Split};
    merged.literal = step.replacement;
    merged.behavior = Behavior::MergedWithNext;
    splitPiece(merged, text, out);
}

} // namespace llm
