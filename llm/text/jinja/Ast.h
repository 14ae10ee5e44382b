#pragma once

#include "llm/text/jinja/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace llm::jinja {

struct Expression;
using ExpressionPtr = std::unique_ptr<Expression>;

struct Expression {
    enum class Kind { Literal, Name, Attribute, Index, Slice, Call, Filter, Test, Unary, Binary, Conditional, List, Dict };
    Kind kind;
    int line = 0;
    std::string name;  // Name, Attribute, Filter, Test; the operator of Unary and Binary
    Value literal;     // Literal
    bool negated = false; // Test: "is not"
    // Operands in order: the subject first (Attribute, Index, Slice, Call, Filter, Test), then
    // arguments; a Slice's missing bounds are null; Dict alternates keys and values.
    std::vector<ExpressionPtr> operands;
    std::vector<std::string> keywords; // per argument after the subject: its name, or "" when positional
    int height = 1; // nodes on the longest way down from here, which the parser bounds
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;
using Block = std::vector<StatementPtr>;

struct Statement {
    enum class Kind { Text, Output, If, For, Set, SetBlock, Macro, Break, Continue };
    Kind kind;
    int line = 0;
    std::string text;                 // Text; the macro's name
    ExpressionPtr expression;         // Output; If's condition; For's iterable; Set's value
    ExpressionPtr filter;             // For's "if" clause
    std::vector<std::string> targets; // For's loop variables; Set's name, or namespace and attribute
    std::vector<ExpressionPtr> defaults; // Macro: per parameter in targets, null when required
    Block body;
    Block otherwise; // If's else (an elif is a nested If); For's else
};

} // namespace llm::jinja
