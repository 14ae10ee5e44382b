#pragma once

#include "llm/text/JsonFields.h"

#include <memory>
#include <string>
#include <vector>

namespace llm {

class Regex;

// The tokenizer's "pre_tokenizer": cuts normalised text into the words the model merges within.
class PreTokenizer {
public:
    // Throws llm::Error naming an unsupported type or split behaviour. Null splits nothing.
    explicit PreTokenizer(const json::json& config);
    ~PreTokenizer();

    // `atStart`: the text begins the input (Metaspace's "first" prepend scheme looks at it).
    std::vector<std::string> split(std::string text, bool atStart) const;

private:
    enum class Kind { Split, ByteLevel, Metaspace };
    enum class Behavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };
    enum class Prepend { Always, First, Never };
    struct Step {
        Kind kind;
        std::shared_ptr<const Regex> regex; // Split (a Regex pattern), ByteLevel with use_regex
        std::string literal;                // Split with a String pattern
        Behavior behavior = Behavior::Isolated;
        bool invert = false;
        bool addPrefixSpace = false;
        std::string replacement; // Metaspace
        Prepend prepend = Prepend::Always;
        bool splitOnReplacement = true;
    };
    void add(const json::json& config);
    static void splitPiece(const Step& step, const std::string& piece, std::vector<std::string>& out);
    static void applyByteLevel(const Step& step, const std::string& piece, std::vector<std::string>& out);
    static void applyMetaspace(const Step& step, const std::string& piece, bool first,
                               std::vector<std::string>& out);

    std::vector<Step> m_steps;
};

} // namespace llm
