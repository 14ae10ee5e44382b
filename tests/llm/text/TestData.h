#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace llm::test {

// The committed fixtures of these tests.
std::filesystem::path fixture(const std::string& name);
std::string readFixture(const std::string& name);

// The folder of a published tokenizer ("gemma3", "qwen3", "llama2") fetched by
// scripts/fetch-tokenizers.sh; TOBRIN_TOKENIZER_CACHE in the environment overrides the build's
// folder. Nullopt when it has not been fetched.
std::optional<std::filesystem::path> publishedTokenizer(const std::string& name);

} // namespace llm::test
