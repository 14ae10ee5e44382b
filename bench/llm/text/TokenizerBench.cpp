// Encode throughput of the published Gemma 3 and Qwen 3 tokenizers on 1 MB of mixed text
// (the test strings: many scripts, emoji, white-space runs, placeholders), in MB/s.
#include "../../../tests/llm/text/TestData.h"

#include "llm/text/Tokenizer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

// Whole blocks are appended until the text reaches 1 MiB, so it can run over by up to one block.
// The fixture must hold at least one string, or the loop would never end.
std::string mixedText() {
    std::string block;
    for (const auto& line : nlohmann::json::parse(llm::test::readFixture("strings.json")))
        block += line.get<std::string>() + "\n";
    std::string text;
    while (text.size() < (1 << 20))
        text += block;
    return text;
}

void encode(benchmark::State& state, const std::string& name) {
    const auto tokenizer = llm::test::publishedTokenizerLoaded(name);
    // Without the tokenizer's files there is nothing to measure. The benchmark reports an error
    // and returns before the null result is used, and the others still run.
    if (!tokenizer) {
        state.SkipWithError("run scripts/fetch-tokenizers.sh first");
        return;
    }
    const std::string text = mixedText();
    size_t tokens = 0;
    for (auto _ : state) {
        const auto ids = tokenizer->encode(text);
        // The text is the same each time, so the count from the last iteration stands for all of
        // them.
        tokens = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

void loadFolder(benchmark::State& state, const std::string& name) {
    const auto folder = llm::test::publishedTokenizer(name);
    if (!folder) {
        state.SkipWithError("run scripts/fetch-tokenizers.sh first");
        return;
    }
    // The loaded tokenizer is a temporary, so each iteration times both reading the folder and
    // freeing the result.
    for (auto _ : state)
        benchmark::DoNotOptimize(llm::Tokenizer::fromFolder(*folder));
}

BENCHMARK_CAPTURE(encode, gemma3, std::string("gemma3"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, qwen3, std::string("qwen3"))->Unit(benchmark::kMillisecond);
// A fixed count of two replaces the library's own search for an iteration count.
BENCHMARK_CAPTURE(loadFolder, gemma3, std::string("gemma3"))->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(loadFolder, qwen3, std::string("qwen3"))->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
