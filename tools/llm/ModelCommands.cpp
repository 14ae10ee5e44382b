/*
 * Runs a loaded model for two subcommands, one that generates and one that measures speed. Both
 * first turn their arguments into a map from option name to text, then read typed values out of
 * it; bad input leaves as a thrown llm::Error, not as a return code. Generation takes one of two
 * paths: token ids go straight to a TokenGenerator, while a prompt passes through the container's
 * processor and comes back as a stream of text chunks. Results go to standard output and
 * completion summaries to standard error, so the output can be piped. The benchmark calls the
 * model's forward pass directly, with one cache shared by prompt and decoding.
 */
#include "Commands.h"

#include "BandwidthProbe.h"

#include "llm/Error.h"
#include "llm/blocks/KVCache.h"
#include "llm/generate/GenerationStream.h"
#include "llm/generate/InputProcessor.h"
#include "llm/generate/Model.h"
#include "llm/generate/ModelFactory.h"
#include "llm/generate/TokenGenerator.h"
#include "llm/kernels/ThreadPool.h"
#include "llm/text/Tokenizer.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

// "--name value" pairs and bare "--flag"s; `flags` lists the options that take no value.
std::map<std::string, std::string> parseOptions(const std::vector<std::string>& args,
                                                std::initializer_list<std::string_view> valued,
                                                std::initializer_list<std::string_view> flags) {
    // Keyed by the name with its dashes. An option given twice keeps its last value.
    std::map<std::string, std::string> options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            // Only the key's presence counts for a flag; the value is a placeholder.
            options[name] = "1";
        } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            // The next argument is taken as the value whatever it looks like: "--prompt --seed"
            // makes "--seed" the prompt.
            if (i + 1 >= args.size())
                throw llm::Error(name + " needs a value");
            options[name] = args[++i];
        } else {
            throw llm::Error("unknown option " + name);
        }
    }
    // Checked here for both commands, so that later calls of options.at("--model") always find it.
    if (!options.count("--model"))
        throw llm::Error("--model DIR is required");
    return options;
}

// The fallback's type decides what is parsed: 128LL reads a long long, 0 an int. The whole text
// must be one number in that type's range, so an empty value, "12x", or "0.5" for an integer
// throws instead of being cut short.
template <class Number>
Number numberOption(const std::map<std::string, std::string>& options, const std::string& name, Number fallback) {
    const auto it = options.find(name);
    if (it == options.end())
        return fallback;
    Number value{};
    const char* end = it->second.data() + it->second.size();
    const auto [stop, error] = std::from_chars(it->second.data(), end, value);
    if (error != std::errc() || stop != end)
        throw llm::Error(name + " takes a number, not \"" + it->second + "\"");
    return value;
}

// Reads "5,17" as 5, stops at the comma, steps over it, reads 17 up to the end and returns both.
// Each round needs a number, so empty text, "5," and "5, 17" all throw, and a returned list holds
// at least one id. Ids are not compared with the vocabulary here.
std::vector<int32_t> parseIds(const std::string& text) {
    std::vector<int32_t> ids;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (;;) {
        int32_t id = -1;
        const auto [stop, error] = std::from_chars(at, end, id);
        // The end is tested before the character at stop is read, since stop may point just past
        // the text.
        if (error != std::errc() || id < 0 || (stop != end && *stop != ','))
            throw llm::Error("--ids takes token ids separated by commas, not \"" + text + "\"");
        ids.push_back(id);
        if (stop == end)
            return ids;
        at = stop + 1;
    }
}

// An option that is absent leaves the default of GenerateParameters in place, as each field is its
// own fallback.
llm::GenerateParameters generateParameters(const std::map<std::string, std::string>& options) {
    llm::GenerateParameters parameters;
    parameters.maxTokens = numberOption(options, "--max-tokens", parameters.maxTokens);
    parameters.temperature = numberOption(options, "--temperature", parameters.temperature);
    parameters.topP = numberOption(options, "--top-p", parameters.topP);
    // Assigned only when given, so that a run without the option keeps the default instead of a
    // seed of 0. The type is spelled out because the literal 0 would make it an int.
    if (options.count("--seed"))
        parameters.seed = numberOption<uint64_t>(options, "--seed", 0);
    return parameters;
}

int generateFromIds(const std::map<std::string, std::string>& options) {
    const auto model = llm::Model::load(options.at("--model"));
    llm::TokenGenerator generator(model, parseIds(options.at("--ids")), generateParameters(options));
    // Collected and printed as one line once the generator runs out; the summary follows on
    // standard error.
    std::string line;
    while (const auto token = generator.next())
        line += (line.empty() ? "" : ",") + std::to_string(*token);
    std::printf("%s\n", line.c_str());
    std::fprintf(stderr, "%s\n", generator.completion().summary().c_str());
    return 0;
}

// The prompt as the model's chat template wraps a user message; a model without a usable
// template reads the bare text.
int generateFromPrompt(const std::map<std::string, std::string>& options) {
    const auto container = llm::ModelFactory::load({options.at("--model")});
    const std::string prompt = options.at("--prompt");
    const llm::GenerateParameters parameters = generateParameters(options);
    return container->perform([&](llm::ModelContext& context) {
        llm::LMInput input;
        // Only llm::Error leads to the bare text; other exceptions, and errors from encoding that
        // text, leave this function.
        try {
            input = context.processor->prepare({{{"user", prompt}}});
        } catch (const llm::Error& e) {
            std::fprintf(stderr, "tobrin-llm: %s; reading the prompt without a template\n", e.what());
            input = llm::LMInput{context.tokenizer->encode(prompt)};
        }
        llm::GenerationStream stream(input, parameters, context);
        while (const auto event = stream.next()) {
            if (const auto* chunk = std::get_if<llm::GenerationChunk>(&*event)) {
                std::fputs(chunk->text.c_str(), stdout);
                // Flushed after each chunk, since buffered output would otherwise hold the text
                // back while tokens are still being generated.
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "\n%s\n", std::get<llm::CompletionInfo>(*event).summary().c_str());
            }
        }
        std::fputs("\n", stdout);
        return 0;
    });
}

// Uses the steady clock, which adjustments of the system time do not move.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int generateCommand(const std::vector<std::string>& args) {
    const auto options = parseOptions(args, {"--model", "--ids", "--prompt", "--max-tokens", "--temperature",
                                             "--top-p", "--seed"},
                                      {"--print-ids"});
    // Each count is 0 or 1, so equal counts mean that both were given or neither.
    if (options.count("--ids") == options.count("--prompt"))
        throw llm::Error("give either --ids or --prompt");
    if (options.count("--ids")) {
        if (!options.count("--print-ids"))
            throw llm::Error("--ids needs --print-ids (ids in, ids out)");
        return generateFromIds(options);
    }
    return generateFromPrompt(options);
}

// Reads random prompt ids in one batch as the generator does, then decodes random ids (logits
// only), so end tokens never cut the measurement short. The read bandwidth of the same number of
// threads is measured first, before the model is in memory.
int benchCommand(const std::vector<std::string>& args) {
    const auto options = parseOptions(args, {"--model", "--prompt-tokens", "--gen-tokens", "--threads"}, {});
    const long long promptTokens = numberOption(options, "--prompt-tokens", 128LL);
    const long long genTokens = numberOption(options, "--gen-tokens", 64LL);
    const int threadOption = numberOption(options, "--threads", 0);
    if (promptTokens < 1 || genTokens < 1 || threadOption < 0)
        throw llm::Error("--prompt-tokens and --gen-tokens must be at least 1, --threads at least 0");
    // Resolved before probing and loading, so that both get the same number of threads and their
    // figures can be compared.
    const int threads = threadOption ? threadOption : llm::physicalCoreCount();
    const double probe = measureReadBandwidth(threads);

    const auto loadStart = std::chrono::steady_clock::now();
    const auto model = llm::Model::load(options.at("--model"), {}, threads);
    const double loadSeconds = secondsSince(loadStart);
    const llm::ModelShape& spec = model->spec();

    // A fixed seed: repeated runs with the same vocabulary size and token counts use the same ids.
    std::mt19937 random(42);
    // Both bounds are inclusive, hence the last valid id and not the vocabulary size.
    std::uniform_int_distribution<int32_t> anyToken(0, int32_t(model->vocabSize() - 1));
    std::vector<float> logits(size_t(model->vocabSize()));
    llm::KVCache cache;

    std::vector<int32_t> prompt(static_cast<size_t>(promptTokens));
    // Drawn before the clock starts, so that the prompt time covers the forward pass alone.
    for (int32_t& token : prompt)
        token = anyToken(random);
    const auto promptStart = std::chrono::steady_clock::now();
    model->forward(prompt, cache, logits.data());
    const double promptSeconds = secondsSince(promptStart);

    const auto generateStart = std::chrono::steady_clock::now();
    // One token per call on the cache the prompt has filled, so each step continues the same
    // sequence. The logits are never sampled; the next id is random whatever they say.
    for (long long i = 0; i < genTokens; ++i) {
        const int32_t token = anyToken(random);
        model->forward({&token, 1}, cache, logits.data());
    }
    const double generateSeconds = secondsSince(generateStart);

    const double bytes = double(model->weightBytesPerToken());
    // Bytes per token times tokens over seconds, in decimal gigabytes: 4e9 bytes, 64 tokens and
    // 6.4 s give 40 GB/s. Against a probe of 50 GB/s the last line then reports 80 %.
    const double bandwidth = bytes * double(genTokens) / generateSeconds / 1e9;
    std::printf("model: %s (%s, %lld layers, hidden %lld, vocab %lld)\n", options.at("--model").c_str(),
                spec.modelType.c_str(), (long long)spec.layerCount, (long long)spec.hiddenSize,
                (long long)model->vocabSize());
    std::printf("threads: %d (physical cores: %d)\n", threads, llm::physicalCoreCount());
    std::printf("load: %.3f s\n", loadSeconds);
    std::printf("prompt processing: %lld tokens in %.3f s = %.2f tokens/s\n", promptTokens, promptSeconds,
                double(promptTokens) / promptSeconds);
    std::printf("generation: %lld tokens in %.3f s = %.2f tokens/s\n", genTokens, generateSeconds,
                double(genTokens) / generateSeconds);
    std::printf("weight bytes read per generated token: %.0f (%.1f MiB, %.2f GB/s)\n", bytes, bytes / 1048576.0,
                bandwidth);
    std::printf("read bandwidth probe, %d threads: %.2f GB/s; generation reaches %.0f %% of it\n", threads, probe,
                100.0 * bandwidth / probe);
    return 0;
}
