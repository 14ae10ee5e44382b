#pragma once

#include <cstdint>

namespace llm {

// The memory the kernel can hand out on this machine (its total of physical pages), 0 when unknown.
uint64_t machineMemoryBytes();

} // namespace llm
