#pragma once

#include "bounded_queue.h"
#include "downloader.h"
#include "progress_meter.h"

#include <chrono>
#include <cstdint>
#include <string>

// Turns the byte counts of written ranges into progress reports, at most one
// per interval (two seconds). Ends when its queue is closed and drained.
class progressMonitor
{
public:
    progressMonitor(std::int64_t totalSize, BoundedQueue<std::int64_t>& completedChannel,
        std::chrono::milliseconds interval, ProgressMeter::Clock clock);

    void Do(const DownloadProgressSink& sink);

    // Whole MiB as "<n>MB", or whole GiB as "<n>GB" beyond 1024 MiB.
    static std::string sizeText(std::int64_t totalSize);

private:
    const std::int64_t totalSize;
    BoundedQueue<std::int64_t>& completedChannel;
    ProgressMeter meter;
};
