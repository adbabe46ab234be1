#pragma once

#include "bounded_queue.h"
#include "progress_meter.h"
#include "uploader.h"

#include <chrono>
#include <cstdint>

// Turns the byte counts of finished parts into progress reports, at most one
// per interval (one second). Ends when its queue is closed and drained.
class progressMonitor
{
public:
    progressMonitor(std::int64_t totalSize, BoundedQueue<std::int64_t>& completedSizeChannel,
        UploadProgressSink callback, std::chrono::milliseconds interval, ProgressMeter::Clock clock);

    void monitor();

private:
    BoundedQueue<std::int64_t>& completedSizeChannel;
    const UploadProgressSink callback;
    ProgressMeter meter;
};
