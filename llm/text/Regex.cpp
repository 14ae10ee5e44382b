// Compiles a pattern with PCRE2 and lists its matches in a subject as byte ranges. The constructor
// compiles, then tries the JIT and records the outcome, which findAll uses to choose its matching
// call. Matching only reads the compiled code; what it writes to is created per call or kept per
// thread, so threads can share one object. The width macro must come before pcre2.h, which uses it
// to map its generic names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "llm/text/Regex.h"

#include "llm/Error.h"

#include <pcre2.h>

#include <string>

namespace llm {

namespace {

// Long runs of white space recurse deeply in the JIT; one stack per thread serves every pattern.
struct ThreadMatchContext {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    // With a null callback, PCRE2 takes the last argument as the JIT stack itself.
    ThreadMatchContext() { pcre2_jit_stack_assign(context, nullptr, stack); }
    ~ThreadMatchContext() {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
};

pcre2_match_context* threadMatchContext() {
    // Built on a thread's first match and freed when that thread ends.
    thread_local ThreadMatchContext holder;
    return holder.context;
}

std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

} // namespace

struct Regex::Code {
    pcre2_code* code = nullptr;
    bool jit = false;
    ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern) : m_code(std::make_unique<Code>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UCP makes classes such as \w and \s follow Unicode properties. NO_UTF_CHECK skips
    // validation, so the pattern must already be valid UTF-8.
    m_code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &error, &offset, nullptr);
    if (!m_code->code)
        throw Error("tokenizer regex \"" + std::string(pattern) + "\" is not supported: " + errorText(error) +
                    " at offset " + std::to_string(offset));
    // A JIT failure is not an error: findAll then uses the interpreter.
    m_code->jit = pcre2_jit_compile(m_code->code, PCRE2_JIT_COMPLETE) == 0;
}

Regex::~Regex() = default;

std::vector<std::pair<size_t, size_t>> Regex::findAll(std::string_view subject) const {
    std::vector<std::pair<size_t, size_t>> matches;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code->code, nullptr);
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    size_t start = 0;
    // The end position is tried too, so a pattern that can match nothing also matches an empty
    // subject.
    while (start <= subject.size()) {
        // Text reaching the regex is valid UTF-8 (normalised or checked on entry).
        const int rc = m_code->jit
                           ? pcre2_jit_match(m_code->code, text, subject.size(), start, 0, data, threadMatchContext())
                           : pcre2_match(m_code->code, text, subject.size(), start, PCRE2_NO_UTF_CHECK, data,
                                         threadMatchContext());
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0) {
            pcre2_match_data_free(data);
            throw Error("tokenizer regex failed: " + errorText(rc));
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const size_t begin = ovector[0], end = ovector[1];
        matches.emplace_back(begin, end);
        if (end > begin) {
            start = end;
        } else {
            // An empty match: step over one character so the scan ends.
            if (end >= subject.size())
                break;
            // PCRE2 must not start inside a character. After an empty match at 0 before "é" (C3
            // A9), start becomes 1, then skips the continuation byte to 2.
            start = end + 1;
            while (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
                ++start;
        }
    }
    pcre2_match_data_free(data);
    return matches;
}

} // namespace llm
