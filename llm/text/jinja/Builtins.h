#pragma once

#include "llm/text/jinja/Value.h"

#include <string>

namespace llm::jinja {

// The filters, tests, methods and global functions templates of the Hub's chat models use, with
// Python's and Jinja's meaning. Each throws llm::Error naming the filter, test or method when it
// is unknown or given the wrong kind of value.
Value applyFilter(const std::string& name, const Value& subject, Arguments& arguments);
bool applyTest(const std::string& name, const Value& subject, Arguments& arguments);
Value callMethod(const Value& subject, const std::string& name, Arguments& arguments);
Object globalFunctions();

// What raise_exception() throws: the template's own message, shown as it is.
class RaisedException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Python's iteration: a list's items, a dict's keys, a string's characters.
Array iterate(const Value& value);

// Python's len(): characters of a string, items of a list or dict.
int64_t lengthOf(const Value& value);

// Python's s[start:stop:step] on a list or a string (by characters).
Value slice(const Value& subject, const Value& start, const Value& stop, const Value& step);

} // namespace llm::jinja
