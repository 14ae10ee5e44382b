#pragma once

#include <filesystem>
#include <string>

namespace llm {

// The whole file; throws llm::Error naming the path when it cannot be read.
std::string readFileText(const std::filesystem::path& path);

} // namespace llm
