/*
 * Replaces literal or regex matches in a text and trims Unicode white space. Both kinds of
 * replacement copy the gaps between matches and the new text into a fresh string, so inserted text
 * is never searched again. Trimming copies nothing: it returns a view into the caller's text,
 * which must outlive it.
 */
#include "llm/text/TextOps.h"

#include "llm/text/Regex.h"
#include "llm/text/Utf8.h"

namespace llm {

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would be found at pos again and again, and the loop would never end.
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
        out.append(text.substr(pos, hit - pos)).append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string Replacement::apply(std::string_view text) const {
    if (!regex)
        return replaceAll(text, from, to);
    std::string out;
    size_t pos = 0;
    // `to` is inserted as it stands; group references in it are not expanded.
    for (const auto& [begin, end] : regex->findAll(text)) {
        out.append(text.substr(pos, begin - pos)).append(to);
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view stripWhitespace(std::string_view text, bool left, bool right) {
    size_t begin = 0, end = text.size();
    if (left) {
        while (begin < end) {
            size_t pos = begin;
            if (!isWhitespace(utf8::next(text, pos)))
                break;
            begin = pos;
        }
    }
    if (right) {
        while (end > begin) {
            // Back up to the first byte of the last character: for U+3000 (E3 80 80) that is two
            // bytes before the final one.
            size_t start = end - 1;
            while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            size_t pos = start;
            if (!isWhitespace(utf8::next(text, pos)))
                break;
            end = start;
        }
    }
    return text.substr(begin, end - begin);
}

} // namespace llm
