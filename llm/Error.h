#pragma once

#include <stdexcept>
#include <string>

namespace llm {

// Every failure of the runtime: a message a user can act on, naming the file, tensor or key.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace llm
