/*
 * Checks that a model folder either loads or is refused with an llm::Error that names the file,
 * field or tensor at fault. Most tests work on a temporary copy of a fixture: they edit its
 * config.json or its tensors, load the copy and look for expected parts in the message. The tables
 * of cases give each entry a fresh copy, so one edit never adds to another. Other tests cover
 * progress reports, files that are not regular, weights larger than memory, a file cut short after
 * opening, and experts that must stay unread.
 */
#include "TestModels.h"

#include "llm/Error.h"
#include "llm/generate/MachineMemory.h"
#include "llm/generate/Model.h"
#include "llm/generate/ModelFactory.h"
#include "llm/weights/WeightStore.h"
#include "llm/text/ChatTemplate.h"
#include "llm/text/Tokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace llm {
namespace {

using test::ModelCopy;
using test::TestTensor;

// Text that does not parse throws out of the test, which gtest reports as a failure.
nlohmann::json readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& value) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a load reads it.
    std::ofstream(path, std::ios::trunc) << value.dump();
}

// Rewrites the single-file fixture's tensors through `change`.
void changeTensors(const std::filesystem::path& dir, const std::function<void(std::vector<TestTensor>&)>& change) {
    // The tensors own their bytes, so the file they were read from can be overwritten below.
    auto tensors = test::readTensors(dir);
    change(tensors);
    test::writeSafeTensors(dir / "model.safetensors", tensors);
}

// Rewrites the fixture's config.json through `change`.
void changeConfig(const std::filesystem::path& dir, const std::function<void(nlohmann::json&)>& change) {
    auto config = readJson(dir / "config.json");
    change(config);
    writeJson(dir / "config.json", config);
}

void eraseField(const std::filesystem::path& dir, const std::string& key) {
    auto config = readJson(dir / "config.json");
    // Erasing a key that is not there does nothing; the folder would then load, and
    // expectLoadFails would report it.
    config.erase(key);
    writeJson(dir / "config.json", config);
}

// The name must be in the list, since the result of the search is dereferenced as it is. The
// reference points into the vector: adding or erasing tensors can invalidate it.
TestTensor& tensor(std::vector<TestTensor>& tensors, const std::string& name) {
    return *std::find_if(tensors.begin(), tensors.end(), [&](const TestTensor& t) { return t.name == name; });
}

// The tensor shrunk to `shape`, its data cut to match.
void shrink(std::vector<TestTensor>& tensors, const std::string& name, const std::vector<int64_t>& shape) {
    TestTensor& t = tensor(tensors, name);
    int64_t before = 1, after = 1;
    for (int64_t extent : t.shape)
        before *= extent;
    for (int64_t extent : shape)
        after *= extent;
    t.shape = shape;
    // Cutting by the ratio of element counts works for any width of element: from [128] to [64]
    // the ratio is 2 and half the bytes stay. The new count must divide the old one, as this is
    // integer division. With the bytes cut to match, the shape is the thing left to reject.
    t.data.resize(t.data.size() / size_t(before / after));
}

// Loading the folder fails with an llm::Error whose message holds every part.
void expectLoadFails(const std::filesystem::path& dir, const std::vector<std::string>& message) {
    try {
        // A single thread is enough here. An exception other than Error is not caught and fails
        // the test, so a library's own exception leaking out of the loader is noticed.
        Model::load(dir, {}, 1);
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        // The parts are searched for one by one, so their order in the message does not matter,
        // but none may be missing.
        for (const std::string& part : message)
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

TEST(ModelLoadTest, SupportsExactlyTheFamiliesItRuns) {
    // The comparison covers the order too: a family added, dropped or moved in the loader needs
    // the same change here.
    EXPECT_EQ(supportedModelTypes(),
              (std::vector<std::string>{"llama", "mistral", "qwen2", "qwen3", "gemma3_text", "gemma3", "phi3", "cohere",
                                        "smollm3", "exaone4", "ernie4_5", "mimo", "acereason", "nanochat", "lille-130m",
                                        "qwen3_moe", "olmoe", "lfm2", "baichuan_m1", "lfm2_moe", "bitnet",
                                        "phimoe",
                                        "phi", "gemma", "gemma2", "starcoder2", "granite", "olmo2", "internlm2", "glm4",
                                        "openelm", "granitemoehybrid", "falcon_h1", "gpt_oss", "deepseek_v3", "gemma3n",
                                        "bailing_moe"}));
}

TEST(ModelLoadTest, ReportsRisingProgressEndingAtOne) {
    std::vector<double> fractions;
    Model::load(test::fixturesDir() / "gemma3-q8g64", [&](double f) { fractions.push_back(f); }, 1);
    // Three reports mean at least one between the first and the last; a load that only announced
    // its start and its end would fail.
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    // is_sorted accepts equal neighbours, so progress may repeat a value but not go back.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

// Each broken folder fails with an error naming what is wrong and where, and nothing crashes
// or reads outside a mapping.
TEST(ModelLoadTest, RejectsBrokenModelFolders) {
    // One way to break a folder: a label for the trace, the fixture to copy, the edit made to the
    // copy, and the parts the error must contain.
    struct Case {
        const char* what;
        const char* fixture;
        std::function<void(const std::filesystem::path&)> breakIt;
        std::vector<std::string> message;
    };
    // Each edit leaves the rest of the folder valid, so that the load gets as far as the check in
    // question. Where a shape or dtype is swapped, the number of bytes is kept or adjusted to
    // match, otherwise a size check could answer first with another message.
    const std::vector<Case> cases = {
        {"no config.json", "llama-f32", [](const auto& dir) { std::filesystem::remove(dir / "config.json"); },
         {"config.json"}},
        {"config nested a million deep", "falcon_h1-f16", // a family that copies its config
         [](const auto& dir) {
             // substr(1) drops the config's own opening brace, since the new text brings one. The
             // result is well-formed JSON with one extra field, so the depth is its only flaw;
             // code that recurses once per level would run out of stack.
             const std::string config = readJson(dir / "config.json").dump();
             std::ofstream(dir / "config.json", std::ios::trunc)
                 << "{\"extra\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + ", " + config.substr(1);
         },
         {"config.json is nested too deeply"}},
        {"config without a needed field", "llama-f32",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             config.erase("num_attention_heads");
             writeJson(dir / "config.json", config);
         },
         {"config.json", "\"num_attention_heads\" is missing"}},
        {"unknown model type", "llama-f32",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             config["model_type"] = "mamba";
             writeJson(dir / "config.json", config);
         },
         {"\"mamba\" is not supported"}},
        {"unknown RoPE scaling", "llama-f32",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             // Only the type's name changes; the other scaling fields keep their values, so the
             // name is what gets refused.
             config["rope_scaling"]["rope_type"] = "mrope";
             writeJson(dir / "config.json", config);
         },
         {"rope_scaling", "\"mrope\""}},
        {"missing tensor", "llama-f32",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 // Only layer 1 loses the tensor, so the message must give the right layer and not
                 // just the kind of tensor.
                 std::erase_if(tensors, [](const TestTensor& t) { return t.name == "model.layers.1.mlp.up_proj.weight"; });
             });
         },
         {"Missing tensor \"model.layers.1.mlp.up_proj.weight\""}},
        {"wrong shape", "llama-f32",
         [](const auto& dir) {
             // Both shapes hold 8192 values, so the byte count still fits and only the order of
             // the axes is wrong.
             changeTensors(dir, [](auto& tensors) { tensor(tensors, "model.layers.0.self_attn.k_proj.weight").shape = {128, 64}; });
         },
         {"model.safetensors", "\"model.layers.0.self_attn.k_proj.weight\" has shape [128, 64], expected [64, 128]"}},
        {"wrong dtype", "llama-f32",
         [](const auto& dir) {
             // I32 is as wide as the F32 it replaces, so the data's size still agrees with the
             // shape.
             changeTensors(dir, [](auto& tensors) { tensor(tensors, "model.norm.weight").dtype = "I32"; });
         },
         {"\"model.norm.weight\" has dtype I32"}},
        {"quantised weight not U32", "llama-q4g64",
         [](const auto& dir) {
             // F32 and U32 are both 4 bytes wide, so nothing but the declared type gives this
             // away.
             changeTensors(dir, [](auto& tensors) { tensor(tensors, "model.layers.0.mlp.gate_proj.weight").dtype = "F32"; });
         },
         {"\"model.layers.0.mlp.gate_proj.weight\" is quantised but has dtype F32"}},
        {"quantised group size not 32, 64 or 128", "llama-q4g64",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 // Scales and biases change together, so that they still agree with each other and
                 // the group size is the only complaint.
                 for (const char* part : {".scales", ".biases"}) {
                     TestTensor& t = tensor(tensors, std::string("model.layers.0.mlp.up_proj") + part);
                     t.shape = {256, 8}; // groups of 16
                     // For 128 columns, groups of 64 need 2 numbers per row and groups of 16 need
                     // 8, which is four times the data. The added bytes are zeros; their values
                     // play no part.
                     t.data.resize(t.data.size() * 4);
                 }
             });
         },
         {"\"model.layers.0.mlp.up_proj.scales\"", "group size"}},
        {"truncated weights", "llama-f32",
         [](const auto& dir) { std::filesystem::resize_file(dir / "model.safetensors", 5000); },
         {"model.safetensors", "leave the file"}},
        {"shard outside the folder", "qwen3-f32-sharded",
         [](const auto& dir) {
             auto index = readJson(dir / "model.safetensors.index.json");
             // The error must be about the name leaving the folder, not about a file that cannot
             // be found, so the name has to be judged before it is opened.
             index["weight_map"]["model.norm.weight"] = "../model-00001-of-00003.safetensors";
             writeJson(dir / "model.safetensors.index.json", index);
         },
         {"model.safetensors.index.json", "\"model.norm.weight\" names a shard outside the model folder"}},
        {"missing shard", "qwen3-f32-sharded",
         [](const auto& dir) { std::filesystem::remove(dir / "model-00002-of-00003.safetensors"); },
         {"model-00002-of-00003.safetensors"}},
        {"text_config missing", "gemma3-q8g64",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             // This family keeps the language model's fields in a nested object, so losing it must
             // be reported as such and not as many missing fields.
             config.erase("text_config");
             writeJson(dir / "config.json", config);
         },
         {"\"text_config\" is missing"}},
        {"long RoPE factors not one per rotated pair", "phi3-bf16",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             // Two factors where 16 are needed, one for each pair of the 32 rotated dims.
             config["rope_scaling"]["long_factor"] = {1.0, 2.0};
             writeJson(dir / "config.json", config);
         },
         {"\"rope_scaling\": \"long_factor\" must list 16 numbers"}},
        {"fused q/k/v of the wrong shape", "phi3-bf16",
         [](const auto& dir) {
             // The axes are swapped, and 128 * 256 values fill the same bytes either way.
             changeTensors(dir, [](auto& tensors) { tensor(tensors, "model.layers.0.self_attn.qkv_proj.weight").shape = {128, 256}; });
         },
         {"\"model.layers.0.self_attn.qkv_proj.weight\" has shape [128, 256], expected [256, 128]"}},
        {"per-head key norm missing", "cohere-q8g32",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) { return t.name == "model.layers.2.self_attn.k_norm.weight"; });
             });
         },
         {"Missing tensor \"model.layers.2.self_attn.k_norm.weight\""}},
        {"layers without RoPE not marked one by one", "smollm3-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["no_rope_layers"] = {1, 0}; }); },
         {"\"no_rope_layers\" must mark every layer with 0 or 1"}},
        {"sliding pattern of other letters", "exaone4-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["sliding_window_pattern"] = "LLXG"; }); },
         {"\"sliding_window_pattern\" must be a string of L and G"}},
        {"norm after the MLP missing", "exaone4-bf16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) {
                     return t.name == "model.layers.3.post_feedforward_layernorm.weight";
                 });
             });
         },
         {"Missing tensor \"model.layers.3.post_feedforward_layernorm.weight\""}},
        {"config without its own name for the hidden size", "lille-130m-q8g64",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config.erase("n_embd"); }); },
         {"config.json", "\"n_embd\" is missing"}},
        {"key convolution sized for the global layers' heads in a sliding layer", "baichuan_m1-q4g64",
         [](const auto& dir) {
             // Drops from 4 values to 2, and shrink cuts the data to match. What a layer expects
             // depends on its own kind, so the check cannot use one head count for the whole
             // model.
             changeTensors(dir, [](auto& tensors) { shrink(tensors, "model.layers.1.self_attn.conv_k", {1, 1, 1, 1, 2}); });
         },
         {"\"model.layers.1.self_attn.conv_k\" has shape [1, 1, 1, 1, 2], expected [1, 1, 2, 1, 2]"}},
        {"sliding layers not listed", "baichuan_m1-q4g64",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["sliding_window_layers"] = {1, 4}; }); },
         {"\"sliding_window_layers\" must list layer indices"}},
        {"ternary weight without its scale", "bitnet-bf16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) { return t.name == "model.layers.2.mlp.up_proj.weight_scale"; });
             });
         },
         {"Missing tensor \"model.layers.2.mlp.up_proj.weight_scale\""}},
        {"ternary weight packed for other rows", "bitnet-q4g64",
         [](const auto& dir) {
             // Halves the packed rows from 16 to 8 and the bytes with them, so the file itself
             // stays consistent.
             changeTensors(dir, [](auto& tensors) { shrink(tensors, "model.layers.0.self_attn.k_proj.weight", {8, 128}); });
         },
         {"\"model.layers.0.self_attn.k_proj.weight\" has shape [8, 128], expected [16, 128]"}},
        {"output projection's bias of the wrong size", "ernie4_5-q4g32",
         [](const auto& dir) {
             // Half of the 128 values the projection's output needs.
             changeTensors(dir, [](auto& tensors) { shrink(tensors, "model.layers.1.self_attn.o_proj.bias", {64}); });
         },
         {"\"model.layers.1.self_attn.o_proj.bias\" has shape [64], expected [128]"}},
        {"stacked experts fewer than num_experts", "qwen3_moe-q4g64",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 // 4 * 128 is also 512, the number of rows expected, so a check of the total alone
                 // would let this through: the expert axis has to be compared too.
                 tensor(tensors, "model.layers.1.mlp.switch_mlp.up_proj.weight").shape = {4, 128, 16};
             });
         },
         {"\"model.layers.1.mlp.switch_mlp.up_proj.weight\" has shape [4, 128, 16]", "expected 512 rows"}},
        {"more experts per token than experts", "olmoe-f32",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             // Choosing 9 experts asks for more than the model has.
             config["num_experts_per_tok"] = 9;
             writeJson(dir / "config.json", config);
         },
         {"\"num_experts_per_tok\" must be between 1 and num_experts"}},
        {"convolution kernel in transformers' layout", "lfm2-bf16",
         [](const auto& dir) {
             // Three taps for each of 128 channels in both layouts, 384 values either way; only
             // the place of the tap axis differs.
             changeTensors(dir, [](auto& tensors) { tensor(tensors, "model.layers.2.conv.conv.weight").shape = {128, 1, 3}; });
         },
         {"\"model.layers.2.conv.conv.weight\" has shape [128, 1, 3], expected [128, 3, 1]"}},
        {"a layer the config gives no operator", "lfm2-q4g64",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             // Given a number, erase removes the array element at that index, so the list ends up
             // one entry short.
             config["layer_types"].erase(3);
             writeJson(dir / "config.json", config);
         },
         {"\"layer_types\" does not name every layer's operator"}},
        {"expert bias missing", "lfm2_moe-bf16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) { return t.name == "model.layers.3.feed_forward.expert_bias"; });
             });
         },
         {"Missing tensor \"model.layers.3.feed_forward.expert_bias\""}},
        {"a Mamba layer's kernel in transformers' layout", "granitemoehybrid-bf16",
         [](const auto& dir) {
             // The same swap for a kernel of four taps over 192 channels: the taps belong in the
             // middle axis.
             changeTensors(dir, [](auto& tensors) { tensor(tensors, "model.layers.2.mamba.conv1d.weight").shape = {192, 1, 4}; });
         },
         {"\"model.layers.2.mamba.conv1d.weight\" has shape [192, 1, 4], expected [192, 4, 1]"}},
        {"a layer type that is neither Mamba nor attention", "granitemoehybrid-q4g64",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["layer_types"][1] = "linear_attention"; }); },
         {"\"layer_types\": unknown layer type \"linear_attention\""}},
        {"Mamba heads not a multiple of the groups", "granitemoehybrid-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["mamba_n_groups"] = 3; }); },
         {"\"mamba_n_heads\"", "a multiple of mamba_n_groups"}},
        {"Mamba projection biases", "granitemoehybrid-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["mamba_proj_bias"] = true; }); },
         {"\"mamba_proj_bias\": projection biases are not supported"}},
        {"Mamba width other than its heads'", "falcon_h1-f16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["mamba_d_ssm"] = 256; }); },
         {"\"mamba_d_ssm\" must be mamba_n_heads * mamba_d_head"}},
        {"layers sharing keys and values with no earlier layer of their kind", "gemma3n-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["text_config"]["num_kv_shared_layers"] = 4; }); },
         {"\"num_kv_shared_layers\": layer 2 has no earlier layer of its kind"}},
        {"per-layer widths not one per layer", "gemma3n-q4g64",
         [](const auto& dir) {
             // A list is accepted for this field, but two widths do not cover the layers.
             changeConfig(dir, [](auto& config) { config["text_config"]["intermediate_size"] = {256, 192}; });
         },
         {"\"intermediate_size\" must list one number per layer"}},
        {"per-layer embeddings missing", "gemma3n-bf16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) {
                     return t.name == "model.language_model.embed_tokens_per_layer.weight";
                 });
             });
         },
         {"Missing tensor \"model.language_model.embed_tokens_per_layer.weight\""}},
        {"attention sinks missing", "gpt_oss-bf16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) { return t.name == "model.layers.1.self_attn.sinks"; });
             });
         },
         {"Missing tensor \"model.layers.1.self_attn.sinks\""}},
        {"MXFP4 scales in groups of 64", "gpt_oss-q8g64-mxfp4",
         [](const auto& dir) {
             // Two scales per row instead of four doubles the group from 32 to 64.
             changeTensors(dir, [](auto& tensors) { shrink(tensors, "model.layers.0.mlp.experts.up_proj.scales", {8, 64, 2}); });
         },
         {"\"model.layers.0.mlp.experts.up_proj.scales\"", "expected MXFP4's 4 bits in groups of 32"}},
        {"MXFP4 scales with affine biases", "gpt_oss-q8g64-mxfp4",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 // Copied by value: push_back may move the vector's storage, and the renamed
                 // tensor must be added beside the one it came from.
                 TestTensor biases = tensor(tensors, "model.layers.2.mlp.experts.down_proj.bias");
                 biases.name = "model.layers.2.mlp.experts.down_proj.biases";
                 // The mere presence of biases next to E8M0 scales is the error, so their shape
                 // and values do not matter.
                 tensors.push_back(biases);
             });
         },
         {"\"model.layers.2.mlp.experts.down_proj.scales\" has E8M0 scales and biases"}},
        {"family field missing", "granite-f32", [](const auto& dir) { eraseField(dir, "residual_multiplier"); },
         {"config.json", "\"residual_multiplier\" is missing"}},
        {"head_dim missing", "gemma2-f32", [](const auto& dir) { eraseField(dir, "head_dim"); },
         {"\"head_dim\" is missing"}},
        {"rotary share missing", "glm4-f32", [](const auto& dir) { eraseField(dir, "partial_rotary_factor"); },
         {"\"partial_rotary_factor\" is missing"}},
        {"per-layer list too short", "openelm-bf16",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             // Two entries for a model of three layers.
             config["num_kv_heads"] = {1, 2};
             writeJson(dir / "config.json", config);
         },
         {"\"num_kv_heads\" must list one number per layer"}},
        {"per-layer heads not a multiple of key/value heads", "openelm-bf16",
         [](const auto& dir) {
             auto config = readJson(dir / "config.json");
             // Three entries, so the length passes; layer 1's 3 query heads cannot be shared out
             // evenly among its key/value heads.
             config["num_query_heads"] = {2, 3, 4};
             writeJson(dir / "config.json", config);
         },
         {"\"num_query_heads\": layer 1"}},
        {"a layer's fused q/k/v as wide as another layer's", "openelm-bf16",
         [](const auto& dir) {
             // Layers differ in width here, so the expected shape has to come from layer 1's own
             // head counts.
             changeTensors(dir, [](auto& tensors) { tensor(tensors, "transformer.layers.1.attn.qkv_proj.weight").shape = {128, 256}; });
         },
         {"\"transformer.layers.1.attn.qkv_proj.weight\" has shape [128, 256], expected [256, 128]"}},
        {"fused q/k/v bias missing", "internlm2-bf16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 // The weight stays, so the bias has to be asked for by itself: leaving it out
                 // silently would give wrong results instead of an error.
                 std::erase_if(tensors, [](const TestTensor& t) { return t.name == "model.layers.0.attention.wqkv.bias"; });
             });
         },
         {"Missing tensor \"model.layers.0.attention.wqkv.bias\""}},
        {"lm_head bias missing", "phi-f16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) { return t.name == "lm_head.bias"; });
             });
         },
         {"Missing tensor \"lm_head.bias\""}},
        {"experts scored by softmax", "deepseek_v3-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["scoring_func"] = "softmax"; }); },
         {"\"scoring_func\" must be \"sigmoid\""}},
        {"expert groups that do not split the experts", "deepseek_v3-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["n_group"] = 3; }); },
         {"\"n_group\" must split the experts"}},
        {"experts scored by neither softmax nor sigmoid", "bailing_moe-bf16",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["score_function"] = "sparsemixer"; }); },
         {"\"score_function\" must be \"softmax\" or \"sigmoid\""}},
        {"Ling's MLP biases", "bailing_moe-q4g64",
         [](const auto& dir) { changeConfig(dir, [](auto& config) { config["use_bias"] = true; }); },
         {"\"use_bias\": MLP and output projection biases are not supported"}},
        {"latent attention's values missing", "deepseek_v3-q4g64",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 std::erase_if(tensors, [](const TestTensor& t) {
                     // The prefix takes the weight together with its scales and biases, so no part
                     // of the quantised tensor is left behind.
                     return t.name.starts_with("model.layers.1.self_attn.kv_b_proj.");
                 });
             });
         },
         {"Missing tensor \"model.layers.1.self_attn.kv_b_proj.weight\""}},
        {"whole-width query norm of one head's width", "olmo2-f16",
         [](const auto& dir) {
             changeTensors(dir, [](auto& tensors) {
                 TestTensor& t = tensor(tensors, "model.layers.0.self_attn.q_norm.weight");
                 t.shape = {32};
                 // One head's 32 of the 128 values, so a quarter of the bytes remains.
                 t.data.resize(t.data.size() / 4);
             });
         },
         {"\"model.layers.0.self_attn.q_norm.weight\" has shape [32], expected [128]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own copy, which is deleted at the end of the iteration even if
        // the load throws.
        const ModelCopy copy(c.fixture);
        c.breakIt(copy.dir());
        expectLoadFails(copy.dir(), c.message);
    }
}

// A FIFO that nobody writes would hold the load for good, a link to /dev/zero would read forever:
// neither is read, whichever of the model's files it stands for.
TEST(ModelLoadTest, FilesThatAreNotRegularAreRefusedAtOnce) {
    // Each file is tested through the loader that reads it; these are three separate entry points.
    const auto loadModel = [](const std::filesystem::path& dir) { Model::load(dir, {}, 1); };
    const auto loadTokenizer = [](const std::filesystem::path& dir) { Tokenizer::fromFolder(dir); };
    const auto loadTemplate = [](const std::filesystem::path& dir) { ChatTemplate::fromFolder(dir); };
    const struct {
        const char* file;
        const char* linkedTo; // none: a FIFO
        std::function<void(const std::filesystem::path&)> load;
    } cases[] = {
        {"config.json", nullptr, loadModel},
        {"config.json", "/dev/zero", loadModel},
        {"model.safetensors", nullptr, loadModel},
        {"model.safetensors", "/dev/zero", loadModel},
        {"model.safetensors.index.json", nullptr, loadModel},
        {"tokenizer.json", nullptr, loadTokenizer},
        {"tokenizer.json", "/dev/zero", loadTokenizer},
        {"tokenizer_config.json", nullptr, loadTemplate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.linkedTo ? " linked to /dev/zero" : " as a FIFO"));
        const ModelCopy copy("llama-f32");
        const std::filesystem::path file = copy.dir() / c.file;
        // Removing a file that is not there is not an error, which the index of a single-file
        // fixture relies on.
        std::filesystem::remove(file);
        if (c.linkedTo)
            std::filesystem::create_symlink(c.linkedTo, file);
        else
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        try {
            c.load(copy.dir());
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            // The message must hold the path inside the model folder, so a link is reported by its
            // own name and not by its target's.
            EXPECT_NE(std::string(e.what()).find(file.string() + " is not a regular file"), std::string::npos)
                << e.what();
        }
    }
}

// Sizes and ids config.json gets wrong fail before anything is sized by them, naming the field
// and the tensor that shows it wrong, however large the number.
TEST(ModelLoadTest, RefusesALyingConfigBeforeSizingAnythingByIt) {
    struct Case {
        const char* fixture;
        // Edits the parsed config in place; the test writes it back.
        std::function<void(nlohmann::json&)> lie;
        std::vector<std::string> message;
    };
    // A size in the config must appear as an axis of some tensor, so a size above the longest axis
    // must be wrong. Here that axis is the 272 rows of the token embedding.
    const std::string tooLong = "but no tensor is that long: the longest axis, of \"model.embed_tokens.weight\", holds 272";
    // The llama-f32 entries show which bound answers. A head_dim of 1000000 is above 272 and fails
    // against the tensors, while 1 << 40 already fails the fixed limit of 1048576 rotated dims.
    // For layers, 1000 is compared with the last one found, model.layers.2, and 1 << 40 with the
    // limit of 65536. Values beyond 32 bits must appear unshortened in the message.
    const std::vector<Case> cases = {
        {"llama-f32", [](auto& c) { c["head_dim"] = 1000000; }, {"config.json says head_dim 1000000 ", tooLong}},
        {"llama-f32", [](auto& c) { c["head_dim"] = int64_t(1) << 40; },
         {"config.json: the heads' 1099511627776 rotated dims are more than the 1048576"}},
        {"llama-f32", [](auto& c) { c["num_hidden_layers"] = 1000; },
         {"config.json says num_hidden_layers 1000 but the checkpoint's last layer is \"model.layers.2\""}},
        {"llama-f32", [](auto& c) { c["num_hidden_layers"] = int64_t(1) << 40; },
         {"\"num_hidden_layers\" is 1099511627776, more than the 65536 layers"}},
        {"llama-f32", [](auto& c) { c["hidden_size"] = 1000000000; c["head_dim"] = 32; },
         {"config.json says hidden_size 1000000000 ", tooLong}},
        {"llama-f32", [](auto& c) { c["intermediate_size"] = int64_t(1) << 50; },
         {"config.json says intermediate_size 1125899906842624 ", tooLong}},
        {"llama-f32", [](auto& c) { c["num_attention_heads"] = 1 << 20; c["num_key_value_heads"] = 1; c["head_dim"] = 64; },
         {"config.json says num_attention_heads 1048576 of head_dim 64 ", tooLong}},
        {"qwen3_moe-q4g64", [](auto& c) { c["num_experts"] = 1000000000; },
         {"config.json says num_experts 1000000000 but no tensor is that long"}},
        {"olmoe-f32", [](auto& c) { c["intermediate_size"] = int64_t(1) << 60; },
         {"config.json says intermediate_size 1152921504606846976"}},
        {"granitemoehybrid-bf16", [](auto& c) { c["mamba_d_state"] = int64_t(1) << 62; },
         {"mamba_d_state 4611686018427387904", "but no tensor is that long"}},
        {"deepseek_v3-bf16", [](auto& c) { c["kv_lora_rank"] = 1000000; },
         {"config.json says kv_lora_rank 1000000"}},
        {"gemma3n-bf16", [](auto& c) { c["text_config"]["vocab_size_per_layer_input"] = int64_t(1) << 40; },
         {"config.json says vocab_size_per_layer_input 1099511627776"}},
        {"llama-f32", [](auto& c) { c["eos_token_id"] = int64_t(1) << 32; }, // would be id 0 cut to 32 bits
         {"\"eos_token_id\" is not a token id"}},
        {"llama-f32", [](auto& c) { c["eos_token_id"] = {2, -1}; }, {"\"eos_token_id\" is not a token id"}},
    };
    for (const Case& c : cases) {
        const ModelCopy copy(c.fixture);
        changeConfig(copy.dir(), c.lie);
        // These cases have no label, so a failure shows the edited config itself.
        SCOPED_TRACE(readJson(copy.dir() / "config.json").dump());
        expectLoadFails(copy.dir(), c.message);
    }
}

// Weights larger than the machine's memory are refused with both figures before any is read: a
// shard that says it holds more than that (a sparse file, taking no disk).
TEST(ModelLoadTest, AModelLargerThanTheMachineSaysWhatItNeedsAndWhatTheMachineHas) {
    const ModelCopy copy("qwen3-f32-sharded");
    const uint64_t machine = machineMemoryBytes();
    // With a figure of 0 the shard would claim a mere 1 GiB, which could well fit in memory.
    ASSERT_GT(machine, 0u);
    // One GiB more than the machine has, so the weights cannot fit whatever machine runs the test.
    const uint64_t bytes = machine + (uint64_t(1) << 30);
    const nlohmann::json header = {
        {"model.padding", {{"dtype", "U8"}, {"shape", {bytes}}, {"data_offsets", {0, bytes}}}}};
    const std::filesystem::path shard = copy.dir() / "padding.safetensors";
    // No data is written here, since writeRawSafeTensors would first build it in memory; the next
    // line extends the file instead.
    test::writeRawSafeTensors(shard, header.dump(), 0);
    // 8 bytes of length, the header, then the declared data: the range ends exactly at the end of
    // the file, so the shard is not refused as truncated before memory is considered.
    std::filesystem::resize_file(shard, 8 + header.dump().size() + bytes);
    auto index = readJson(copy.dir() / "model.safetensors.index.json");
    // The tensor must be in the index for its shard to belong to the model; no layer needs it, yet
    // its size counts.
    index["weight_map"]["model.padding"] = "padding.safetensors";
    writeJson(copy.dir() / "model.safetensors.index.json", index);
    // Only the words between the two figures are compared, because the figures depend on the
    // machine.
    expectLoadFails(copy.dir(), {" GB of memory for its weights; this computer has "});
}

// Weights are read from the files, not through the mapping: a file cut short after it was opened
// fails with an error naming it instead of a bus error.
TEST(ModelLoadTest, AWeightFileCutShortAfterOpeningFailsToRead) {
    const ModelCopy copy("llama-q4g64");
    // Opening comes before the cut, so the header was read and accepted while the file was whole.
    const auto store = WeightStore::open(copy.dir());
    const TensorView& view = store->get("model.layers.1.mlp.up_proj.weight");
    // Leaves less than the header promised, with the tensor's bytes beyond the new end.
    std::filesystem::resize_file(copy.dir() / "model.safetensors", 5000);
    std::vector<std::byte> out(view.bytes);
    try {
        // The view's pointer is only passed on here. Reading through it would touch pages past the
        // end of the file, which raises SIGBUS instead of an exception.
        store->copy({view.data, view.bytes}, out.data());
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("model.safetensors: the file was cut short"), std::string::npos) << e.what();
    }
}

// An expert whose bias keeps every token away is never read: NaNs in its weights leave the
// logits of a prompt and of a decoding step as they were.
TEST(RoutedExpertsTest, AnExpertNoTokenChoosesIsNeverRead) {
    constexpr int64_t kShunned = 7;
    const std::vector<int32_t> prompt{5, 17, 42, 99, 7, 64, 200, 31, 150, 12};
    const auto logitsOf = [&](bool poisoned) {
        const ModelCopy copy("lfm2_moe-bf16");
        changeTensors(copy.dir(), [&](auto& tensors) {
            for (TestTensor& t : tensors) {
                if (t.name.ends_with("feed_forward.expert_bias")) {
                    const float away = -1000;
                    // One float per expert, so expert 7's bias is at byte 28. It is lowered in
                    // both runs, which therefore differ in the NaNs alone.
                    std::memcpy(t.data.data() + kShunned * sizeof(float), &away, sizeof away);
                }
                if (poisoned && (t.name.ends_with("switch_mlp.gate_proj.weight") ||
                                 t.name.ends_with("switch_mlp.down_proj.weight"))) {
                    // The first axis counts the experts, so each one owns an equal run of bytes;
                    // expert 7's begins at 7 * expertBytes.
                    const size_t expertBytes = t.data.size() / size_t(t.shape[0]);
                    const uint16_t nan = 0x7fc0; // bfloat16
                    for (size_t i = kShunned * expertBytes; i < (kShunned + 1) * expertBytes; i += sizeof nan)
                        std::memcpy(t.data.data() + i, &nan, sizeof nan);
                }
            }
        });
        // Declared after the copy, so the model is destroyed before its folder is removed.
        const auto model = Model::load(copy.dir(), {}, 2);
        KVCache cache;
        std::vector<float> logits(size_t(model->vocabSize()));
        model->forward(prompt, cache, logits.data());
        // Overwrites the prompt's logits. What is compared is this step's result, into which a NaN
        // from the prompt would also have come through the cache.
        model->forward({&prompt[3], 1}, cache, logits.data());
        return logits;
    };
    const std::vector<float> clean = logitsOf(false);
    // Without this check a model that gives NaN anyway would fail the comparison below for the
    // wrong reason, since NaN is not equal to itself.
    ASSERT_TRUE(std::all_of(clean.begin(), clean.end(), [](float v) { return std::isfinite(v); }));
    // Exact equality: both runs do the same arithmetic on the same numbers, so there is no
    // rounding to allow for.
    EXPECT_EQ(logitsOf(true), clean);
}

} // namespace
} // namespace llm
