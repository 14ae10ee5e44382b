#pragma once

#include "llm/generate/ModelContainer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace llm {

// A local model folder as the Hub publishes it for MLX: config.json, model.safetensors or
// model.safetensors.index.json with its shards, tokenizer.json, tokenizer_config.json,
// optional generation_config.json and chat_template.jinja.
struct ModelConfiguration {
    std::filesystem::path directory;
};

// Completed fraction of a load, 0 to 1, non-decreasing; 1 only once the model is ready.
// Called on the thread that runs load(), any number of times; must return quickly and must not
// throw or call into the factory.
using ProgressCallback = std::function<void(double fraction)>;

class ModelFactory {
public:
    // Blocking: maps the weights (never copied whole), binds every tensor the family needs and
    // loads the tokenizer and chat template. Throws llm::Error naming the file, tensor or key at
    // fault (an unsupported model type names the type). Safe to call from any thread, also for
    // several folders at once.
    static std::shared_ptr<ModelContainer> load(const ModelConfiguration& configuration,
                                                const ProgressCallback& progress = {});
};

// The config.json "model_type" values that load() runs, exactly as written there.
const std::vector<std::string>& supportedModelTypes();

} // namespace llm
