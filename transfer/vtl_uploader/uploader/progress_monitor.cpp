/*
 * Feeds the byte counts taken from a queue into a meter and passes the percent and speed to the
 * sink whenever the meter yields a report.
 */
#include "progress_monitor.h"

progressMonitor::progressMonitor(std::int64_t totalSize, BoundedQueue<std::int64_t>& completedSizeChannel,
    UploadProgressSink callback, std::chrono::milliseconds interval, ProgressMeter::Clock clock)
    : completedSizeChannel(completedSizeChannel)
    , callback(std::move(callback))
    , meter(totalSize, interval, std::move(clock))
{
}

void progressMonitor::monitor()
{
    meter.start();
    // The optional is tested, not the number, so the count 0 of an empty part does not end the
    // loop.
    while (const std::optional<std::int64_t> bytes = completedSizeChannel.take()) {
        if (const std::optional<ProgressMeter::Report> report = meter.add(*bytes))
            callback(report->percent, report->speed);
    }
}
