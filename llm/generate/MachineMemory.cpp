/*
 * Multiplies sysconf's page count by the page size, giving 0 when either query fails.
 */
#include "llm/generate/MachineMemory.h"

#include <unistd.h>

namespace llm {

uint64_t machineMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

} // namespace llm
