/*
 * Checks, repairs, reads and writes UTF-8. One routine judges the sequence at a position, and
 * validation, repair and code point reading all rely on it, so they agree on what is well formed.
 * When a sequence is bad, it also reports how many bytes to treat as one error, and that count is
 * what moves the repair forward.
 */
#include "llm/text/Utf8.h"

namespace llm::utf8 {

namespace {

// Bytes of a well-formed sequence starting at `pos`, or 0 with `malformed` = bytes of the maximal
// malformed subpart (at least 1).
size_t wellFormedLength(std::string_view s, size_t pos, size_t& malformed) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    malformed = 1;
    if (b0 < 0x80)
        return 1;
    size_t length = 0;
    // The allowed range of the second byte. Some lead bytes narrow it: E0 and F0 to exclude
    // overlong forms, ED to exclude surrogates, F4 to stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else
        return 0;
    for (size_t i = 1; i < length; ++i) {
        // The comma expression stores i and returns 0. In E2 82 41 the third byte fails at i = 2,
        // so E2 82 is one error and the "A" is read afresh.
        if (pos + i >= s.size())
            return malformed = i, 0;
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if (b < low || b > high)
            return malformed = i, 0;
        // Later bytes may again take the full continuation range.
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

} // namespace

// Judges by the lead byte alone and does not check that the remaining bytes are there.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF8 ? 4 : 1;
}

// `pos` must be less than text.size(), as the byte there is read unconditionally.
char32_t next(std::string_view text, size_t& pos) {
    size_t malformed = 0;
    const size_t length = wellFormedLength(text, pos, malformed);
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (length <= 1) {
        ++pos;
        return b0;
    }
    // Keep the payload bits of the lead byte, then add six per following byte. For E2 82 AC the
    // mask is 0x0F: 0x2, then 0x82, then 0x20AC.
    char32_t cp = b0 & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos += length;
    return cp;
}

// Expects a Unicode scalar value; the branches only choose the length, from 1 to 4 bytes.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string toValid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t malformed = 0;
        if (const size_t length = wellFormedLength(bytes, pos, malformed)) {
            out.append(bytes.substr(pos, length));
            pos += length;
        } else {
            out.append(kReplacement);
            // At least 1, so the loop advances on every kind of bad byte.
            pos += malformed;
        }
    }
    return out;
}

bool isValid(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t malformed = 0;
        const size_t length = wellFormedLength(bytes, pos, malformed);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

} // namespace llm::utf8
