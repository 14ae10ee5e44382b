/*
 * Builds the byte-to-character table and its inverse once, on first use, then encodes bytes and
 * decodes tokens by lookup.
 */
#include "llm/text/ByteLevel.h"

#include "llm/text/Utf8.h"

#include <array>

namespace llm::byteLevel {

namespace {

struct Tables {
    std::array<std::string, 256> byteToText;
    std::array<int16_t, 512> charToByte; // the mapping's characters all lie below U+0200
    Tables() {
        charToByte.fill(-1);
        char32_t shifted = 256;
        for (int b = 0; b < 256; ++b) {
            // Printable Latin-1 bytes keep their own code; the other 68 take U+0100 upwards in
            // byte order, so a space (byte 32, the 33rd of them) becomes U+0120.
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            const char32_t c = printable ? static_cast<char32_t>(b) : shifted++;
            utf8::append(byteToText[b], c);
            charToByte[c] = static_cast<int16_t>(b);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

} // namespace

std::string encode(std::string_view bytes) {
    const Tables& t = tables();
    std::string out;
    // Characters below U+0200 take at most two bytes in UTF-8.
    out.reserve(bytes.size() * 2);
    for (const char b : bytes)
        out += t.byteToText[static_cast<unsigned char>(b)];
    return out;
}

std::optional<std::string> decode(std::string_view token) {
    const Tables& t = tables();
    std::string out;
    out.reserve(token.size());
    size_t pos = 0;
    while (pos < token.size()) {
        const char32_t c = utf8::next(token, pos);
        // The size test comes first, as it guards the index.
        if (c >= t.charToByte.size() || t.charToByte[c] < 0)
            return std::nullopt;
        out += static_cast<char>(t.charToByte[c]);
    }
    return out;
}

} // namespace llm::byteLevel
