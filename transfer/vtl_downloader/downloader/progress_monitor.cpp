/*
 * Passes byte counts to the meter and any report it returns to the sink, under one lock, so
 * reports go out singly and the sink must not call add().
 */
#include "progress_monitor.h"

#include <cstdio>

progressMonitor::progressMonitor(std::int64_t totalSize, const DownloadProgressSink& sink,
    std::chrono::milliseconds interval, ProgressMeter::Clock clock)
    : size(sizeText(totalSize))
    , sink(sink)
    , meter(totalSize, interval, std::move(clock))
{
    meter.start();
}

std::string progressMonitor::sizeText(std::int64_t totalSize)
{
    // Both divisions round down: 1024 MiB gives "1024MB", 2047 MiB gives "1GB".
    const std::int64_t mib = totalSize / (1024 * 1024);
    char text[32];
    if (mib > 1024)
        std::snprintf(text, sizeof text, "%dGB", int(mib / 1024));
    else
        std::snprintf(text, sizeof text, "%dMB", int(mib));
    return text;
}

void progressMonitor::add(std::int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (const std::optional<ProgressMeter::Report> report = meter.add(bytes))
        sink(report->percent, size, report->speed);
}
