#pragma once

#include "downloader.h"
#include "progress_meter.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// Turns the byte counts of written ranges into progress reports, at most one
// per interval (two seconds). Each request adds its range as it completes;
// the report goes out on that request's thread.
class progressMonitor
{
public:
    progressMonitor(std::int64_t totalSize, const DownloadProgressSink& sink, std::chrono::milliseconds interval,
        ProgressMeter::Clock clock);

    void add(std::int64_t bytes);

    // Whole MiB as "<n>MB", or whole GiB as "<n>GB" beyond 1024 MiB.
    static std::string sizeText(std::int64_t totalSize);

private:
    const std::string size;
    const DownloadProgressSink& sink;
    std::mutex mutex;
    ProgressMeter meter;
};
