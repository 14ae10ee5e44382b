#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace llm {
class Tokenizer;
}

namespace llm::test {

// The committed fixtures of these tests.
std::filesystem::path fixture(const std::string& name);
std::string readFixture(const std::string& name);

// The folder of a published tokenizer ("gemma3", "qwen3", "llama2") fetched by
// scripts/fetch-tokenizers.sh; TOBRIN_TOKENIZER_CACHE in the environment overrides the build's
// folder. Nullopt when it has not been fetched.
std::optional<std::filesystem::path> publishedTokenizer(const std::string& name);

// That tokenizer loaded once per test run (the large vocabularies take seconds); null when not fetched.
std::shared_ptr<const Tokenizer> publishedTokenizerLoaded(const std::string& name);

// The message of the llm::Error `run` throws, or "(no failure)".
std::string failureOf(const std::function<void()>& run);

} // namespace llm::test
