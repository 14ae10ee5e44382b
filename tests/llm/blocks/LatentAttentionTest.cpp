/*
 * Checks latent attention on the deepseek_v3 fixture from two sides: how much the cache stores,
 * and whether a checkpoint with a split projection computes what the fused one does. The second
 * test rewrites a copy's tensors, then runs the copy and the untouched fixture through the same
 * prompt and decoding step and compares the logits.
 */
#include "TestModels.h"

#include "llm/generate/Model.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace llm {
namespace {

using test::ModelCopy;
using test::TestTensor;

const std::vector<int32_t> kPrompt{5, 17, 42, 99, 7, 64, 200, 31, 150, 12};

// The prompt's logits, then those of one decoding step.
std::vector<float> logitsOf(const std::filesystem::path& dir) {
    const auto model = Model::load(dir, {}, 2);
    KVCache cache;
    std::vector<float> logits(size_t(model->vocabSize()));
    model->forward(kPrompt, cache, logits.data());
    // Given the same buffer as the prompt's call, so the returned logits are this step's; the
    // prompt bears on them through the cache.
    model->forward({&kPrompt[3], 1}, cache, logits.data());
    return logits;
}

// Per position and layer, the cache holds the latent and the rotary key (kv_lora_rank 64 plus
// qk_rope_head_dim 16, in f16), not every head's keys and values.
TEST(LatentAttentionTest, TheCacheHoldsOnlyTheLatentAndTheRotaryKey) {
    const auto model = Model::load(test::fixturesDir() / "deepseek_v3-bf16", {}, 2);
    KVCache cache;
    model->forward(kPrompt, cache, nullptr);
    ASSERT_EQ(cache.memory.size(), 1u);
    // Three layers, 64 + 16 = 80 values a position, 2 bytes each: 160 bytes per layer and
    // position.
    EXPECT_EQ(cache.memory.front().size(), size_t(3 * LayerCache::kPositions * (64 + 16) * 2));
}

// Newer mlx-lm conversions split kv_b_proj into embed_q (heads, kv_lora_rank, qk_nope_head_dim),
// its key rows transposed, and unembed_out (heads, v_head_dim, kv_lora_rank): the same model.
TEST(LatentAttentionTest, SplitKvBProjectionGivesTheSameLogits) {
    constexpr int64_t kHeads = 4, kNope = 32, kValue = 32, kRank = 64;
    const ModelCopy copy("deepseek_v3-bf16");
    auto tensors = test::readTensors(copy.dir());
    std::vector<TestTensor> split;
    for (const TestTensor& t : tensors) {
        if (!t.name.ends_with("kv_b_proj.weight"))
            continue;
        // Bytes per value: the tensor holds 4 * 64 * 64 = 16384 values, so 32768 bytes give 2.
        const size_t element = t.data.size() / size_t(kHeads * (kNope + kValue) * kRank);
        const std::string attention = t.name.substr(0, t.name.size() - std::string("kv_b_proj.weight").size());
        TestTensor embed{attention + "embed_q.weight", t.dtype, {kHeads, kRank, kNope}, {}};
        TestTensor unembed{attention + "unembed_out.weight", t.dtype, {kHeads, kValue, kRank}, {}};
        embed.data.resize(size_t(kHeads * kRank * kNope) * element);
        unembed.data.resize(size_t(kHeads * kValue * kRank) * element);
        // Rows go head by head, 32 key rows and then 32 value rows: head 1's value row 2 is row 64
        // + 32 + 2 = 98.
        const auto at = [&](int64_t row, int64_t col) { return t.data.data() + size_t(row * kRank + col) * element; };
        for (int64_t h = 0; h < kHeads; ++h)
            for (int64_t c = 0; c < kRank; ++c) {
                for (int64_t i = 0; i < kNope; ++i)
                    std::memcpy(embed.data.data() + size_t((h * kRank + c) * kNope + i) * element,
                                at(h * (kNope + kValue) + i, c), element);
                for (int64_t j = 0; j < kValue; ++j)
                    std::memcpy(unembed.data.data() + size_t((h * kValue + j) * kRank + c) * element,
                                at(h * (kNope + kValue) + kNope + j, c), element);
            }
        split.push_back(std::move(embed));
        split.push_back(std::move(unembed));
    }
    // Two new tensors for each of three layers. If no name matched, the test would compare the
    // model with itself.
    ASSERT_EQ(split.size(), 6u);
    // The fused tensors must go, so that the split pair is the one source of these weights.
    std::erase_if(tensors, [](const TestTensor& t) { return t.name.ends_with("kv_b_proj.weight"); });
    std::ranges::move(split, std::back_inserter(tensors));
    test::writeSafeTensors(copy.dir() / "model.safetensors", tensors);
    EXPECT_EQ(logitsOf(copy.dir()), logitsOf(test::fixturesDir() / "deepseek_v3-bf16"));
}

} // namespace
} // namespace llm
