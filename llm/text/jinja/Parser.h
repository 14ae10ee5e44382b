#pragma once

#include "llm/text/jinja/Ast.h"

#include <string_view>

namespace llm::jinja {

// The template as statements. Throws llm::Error naming the line and what is wrong or unsupported.
Block parse(std::string_view source);

} // namespace llm::jinja
