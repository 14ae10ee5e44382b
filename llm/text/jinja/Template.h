#pragma once

#include "llm/text/jinja/Ast.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace llm::jinja {

// A parsed Jinja template. Rendering is const and may run on many threads at once.
class Template {
public:
    // Throws llm::Error naming the line of a syntax error or an unsupported tag.
    explicit Template(std::string_view source);

    // Throws llm::Error: the template's own message for raise_exception(), else the fault and its
    // line, among them a text over kMaxText, a list over kMaxItems, nesting over kMaxNesting and
    // work over the step budget. A requested `stop` ends the render within a step.
    std::string render(const Object& variables, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const Block> m_block;
};

} // namespace llm::jinja
