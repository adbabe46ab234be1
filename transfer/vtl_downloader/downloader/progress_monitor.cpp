#include "progress_monitor.h"

#include <cstdio>

progressMonitor::progressMonitor(std::int64_t totalSize, BoundedQueue<std::int64_t>& completedChannel,
    std::chrono::milliseconds interval, ProgressMeter::Clock clock)
    : totalSize(totalSize)
    , completedChannel(completedChannel)
    , meter(totalSize, interval, std::move(clock))
{
}

std::string progressMonitor::sizeText(std::int64_t totalSize)
{
    const std::int64_t mib = totalSize / (1024 * 1024);
    char text[32];
    if (mib > 1024)
        std::snprintf(text, sizeof text, "%dGB", int(mib / 1024));
    else
        std::snprintf(text, sizeof text, "%dMB", int(mib));
    return text;
}

void progressMonitor::Do(const DownloadProgressSink& sink)
{
    const std::string size = sizeText(totalSize);
    meter.start();
    while (const std::optional<std::int64_t> bytes = completedChannel.take()) {
        if (const std::optional<ProgressMeter::Report> report = meter.add(*bytes))
            sink(report->percent, size, report->speed);
    }
}
