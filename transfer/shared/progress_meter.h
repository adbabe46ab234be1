#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Progress accounting of one try: byte counts of finished pieces add up; once
// at least one interval has passed since the last report, the next count
// yields a report with the whole percent done and the speed since then.
class ProgressMeter
{
public:
    struct Report
    {
        int percent;
        std::string speed; // "%.2fM/s"
    };

    using Clock = std::function<long long()>; // milliseconds

    ProgressMeter(std::int64_t totalSize, std::chrono::milliseconds interval, Clock clock);

    // Starts the first interval.
    void start();
    std::optional<Report> add(std::int64_t bytes);

    static int percentOf(std::int64_t done, std::int64_t total);
    static std::string speedText(std::int64_t bytes, long long elapsedMs);

private:
    const std::int64_t totalSize;
    const long long intervalMs;
    const Clock clock;
    long long lastTime = 0;
    std::int64_t totalCompletedSize = 0;
    std::int64_t currentCompletedSize = 0;
};
