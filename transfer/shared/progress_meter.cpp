/*
 * Turns byte counts into at most one report per interval. add() keeps two sums: one for the whole
 * transfer, which gives the percent, and one emptied at each report, which gives the speed.
 * start() must come before the first add(), because the interval runs from the time it stores.
 */
#include "progress_meter.h"

#include <algorithm>
#include <cstdio>

ProgressMeter::ProgressMeter(std::int64_t totalSize, std::chrono::milliseconds interval, Clock clock)
    : totalSize(totalSize)
    , intervalMs(interval.count())
    , clock(std::move(clock))
{
}

void ProgressMeter::start()
{
    lastTime = clock();
}

std::optional<ProgressMeter::Report> ProgressMeter::add(std::int64_t bytes)
{
    totalCompletedSize += bytes;
    currentCompletedSize += bytes;
    const long long now = clock();
    if (now - lastTime < intervalMs)
        return std::nullopt;
    Report report { percentOf(totalCompletedSize, totalSize), speedText(currentCompletedSize, now - lastTime) };
    lastTime = now;
    currentCompletedSize = 0;
    return report;
}

int ProgressMeter::percentOf(std::int64_t done, std::int64_t total)
{
    // An empty transfer is complete as soon as its one piece is.
    if (total <= 0)
        return 100;
    // Overlapping ranges can add up to more than the total, hence the cap.
    return std::min(100, int(double(done) / double(total) * 100.0));
}

std::string ProgressMeter::speedText(std::int64_t bytes, long long elapsedMs)
{
    char text[64];
    // An elapsed time of zero counts as 1 ms. For example, 2097152 bytes in 1000 ms give 2097.152
    // / 1024, printed as "2.05M/s".
    std::snprintf(text, sizeof text, "%.2fM/s", double(bytes) / double(std::max(1LL, elapsedMs)) / 1024.0);
    return text;
}
