#pragma once

#include <string>
#include <vector>

// The subcommands of tobrin-llm; each takes the arguments after its name and returns the exit code.
int generateCommand(const std::vector<std::string>& args);
int benchCommand(const std::vector<std::string>& args);
int tokenizeCommand(const std::vector<std::string>& args);
int templateCommand(const std::vector<std::string>& args);
