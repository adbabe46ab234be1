#pragma once

// The upload program moves megabyte-sized buffers by the thousand. By default glibc
// maps each such buffer fresh and unmaps it on release, and the kernel then
// zero-fills every page again on first touch, which costs more than the
// transfer itself. Keeping them in the heap lets freed buffers be reused;
// its bounded queues already cap how many live at once.
namespace MemoryTuning {

void keepLargeBuffersInHeap();

} // namespace MemoryTuning
