/*
 * Checks, from a table of raw and cleaned texts, what cleanModelOutput() keeps of a model's
 * output.
 */
#include "model/ModelOutput.h"

#include <gtest/gtest.h>

namespace {

TEST(CleanModelOutput, RemovesModelArtefacts) {
    // Think blocks go first: the <eos> inside one vanishes with it and leaves "Hi", while a bare
    // <eos> cuts off all that follows. <end_of_turn> is only taken out, which gives "Hellomore".
    // Tags in capitals are plain text.
    const struct {
        const char* raw;
        const char* cleaned;
    } cases[] = {
        {"<think>plan</think>Hello", "Hello"},
        {"<think>a</think>x <think>b</think>y", "x y"},
        {"Hello <think>still thinking", "Hello"},
        {"<think>a</think>b</think>c", "b</think>c"},
        {"</think>Hello", "</think>Hello"},
        {"<think><eos></think>Hi", "Hi"},
        {"<THINK>x</THINK>Hi", "<THINK>x</THINK>Hi"},
        {"<start_of_turn>model\nMerhaba", "Merhaba"},
        {"<start_of_turn>user\nx<end_of_turn>\n<start_of_turn>model\ny", "x\n\ny"},
        {"Hello<end_of_turn>more", "Hellomore"},
        {"Hello<eos>more", "Hello"},
        {"Hello</s>more", "Hello"},
        {"Hello<|endoftext|>more", "Hello"},
        {"Hello<|im_end|>more<eos>", "Hello"},
        {"<eos>Hello", ""},
        {"<think>only reasoning</think>", ""},
        {" \n Hello,\n\nworld \n", "Hello,\n\nworld"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanModelOutput(QString::fromUtf8(c.raw)), QString::fromUtf8(c.cleaned)) << c.raw;
}

} // namespace
