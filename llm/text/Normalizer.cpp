/*
 * Rewrites text by the normalizer section of tokenizer.json. The constructor flattens the config
 * into an ordered list of steps, and apply passes the text through them, each step working on the
 * result of the one before. The four Unicode forms share one helper that goes through ICU's UTF-16
 * functions, while the other steps work on the UTF-8 string itself. A null config leaves the list
 * empty, and the text comes back as it was.
 */
#include "llm/text/Normalizer.h"

#include "llm/Error.h"
#include "llm/text/TextOps.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace llm {

namespace {

constexpr std::string_view kWhere = "tokenizer.json normalizer";

using Instance = const UNormalizer2* (*)(UErrorCode*);

// instance is the ICU getter for the wanted form; the normaliser it returns belongs to ICU and
// must not be closed here. The text goes from UTF-8 to UTF-16, is normalised, and goes back. In
// NFC, "e" followed by U+0301 is 3 bytes, then 2 units, is composed into 1 unit, and ends as 2
// bytes.
std::string normalizeUnicode(Instance instance, const std::string& text) {
    // ASCII is the same in every normalisation form.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = instance(&status);
    if (U_FAILURE(status))
        throw Error("Unicode normalisation data is missing: " + std::string(u_errorName(status)));
    int32_t length16 = 0;
    // Given no room, ICU only reports the length it needs and sets U_BUFFER_OVERFLOW_ERROR. ICU
    // functions return at once when status already holds a failure, so it must be reset before the
    // call that fills the buffer. The two conversions below follow the same pattern.
    u_strFromUTF8(nullptr, 0, &length16, text.data(), static_cast<int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::u16string source(static_cast<size_t>(length16), u'\0');
    u_strFromUTF8(source.data(), length16, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    if (unorm2_isNormalized(normalizer, source.data(), length16, &status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    const int32_t needed = unorm2_normalize(normalizer, source.data(), length16, nullptr, 0, &status);
    status = U_ZERO_ERROR;
    std::u16string result(static_cast<size_t>(needed), u'\0');
    unorm2_normalize(normalizer, source.data(), length16, result.data(), needed, &status);
    int32_t length8 = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &length8, result.data(), needed, &status);
    status = U_ZERO_ERROR;
    std::string out(static_cast<size_t>(length8), '\0');
    u_strToUTF8(out.data(), length8, nullptr, result.data(), needed, &status);
    // The buffers have exactly the needed length, with no room counted for a terminator. ICU
    // reports that as a warning, which U_FAILURE does not count.
    if (U_FAILURE(status))
        throw Error("Unicode normalisation failed: " + std::string(u_errorName(status)));
    return out;
}

} // namespace

Normalizer::Normalizer(const json::json& config) {
    if (!config.is_null())
        add(config);
}

Normalizer::~Normalizer() = default;

// Nested sequences are added where they stand, so m_steps keeps the order of the file.
void Normalizer::add(const json::json& config) {
    const std::string type = json::type(config, kWhere);
    if (type == "Sequence") {
        for (const auto& step : json::member(config, "normalizers", kWhere))
            add(step);
    } else if (type == "NFC") {
        m_steps.push_back({.kind = Kind::Nfc});
    } else if (type == "NFD") {
        m_steps.push_back({.kind = Kind::Nfd});
    } else if (type == "NFKC") {
        m_steps.push_back({.kind = Kind::Nfkc});
    } else if (type == "NFKD") {
        m_steps.push_back({.kind = Kind::Nfkd});
    } else if (type == "Replace") {
        m_steps.push_back({.kind = Kind::Replace, .replacement = json::replacement(config, kWhere)});
    } else if (type == "Prepend") {
        m_steps.push_back({.kind = Kind::Prepend, .prefix = json::string(config, "prepend", kWhere)});
    } else if (type == "Strip") {
        Step step{.kind = Kind::Strip};
        step.left = json::boolOr(config, "strip_left", true);
        step.right = json::boolOr(config, "strip_right", true);
        m_steps.push_back(std::move(step));
    } else {
        json::unsupported(kWhere, type);
    }
}

std::string Normalizer::apply(std::string text) const {
    for (const Step& step : m_steps) {
        switch (step.kind) {
        case Kind::Nfc:
            text = normalizeUnicode(unorm2_getNFCInstance, text);
            break;
        case Kind::Nfd:
            text = normalizeUnicode(unorm2_getNFDInstance, text);
            break;
        case Kind::Nfkc:
            text = normalizeUnicode(unorm2_getNFKCInstance, text);
            break;
        case Kind::Nfkd:
            text = normalizeUnicode(unorm2_getNFKDInstance, text);
            break;
        case Kind::Replace:
            text = step.replacement.apply(text);
            break;
        // The test looks at the current text, so after a Strip that leaves nothing this adds
        // nothing.
        case Kind::Prepend:
            // The Hub prepends only to non-empty text.
            if (!text.empty())
                text.insert(0, step.prefix);
            break;
        case Kind::Strip:
            text = std::string(stripWhitespace(text, step.left, step.right));
            break;
        }
    }
    return text;
}

} // namespace llm
