#include "memory_tuning.h"

#include <malloc.h>

namespace MemoryTuning {

void keepLargeBuffersInHeap()
{
    // One arena: a buffer freed by the collector serves the next allocation
    // of any worker, so the heap stays at the queues' bound.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace MemoryTuning
