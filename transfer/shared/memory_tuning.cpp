#include "memory_tuning.h"

#include <malloc.h>

namespace MemoryTuning {

void keepLargeBuffersInHeap()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace MemoryTuning
