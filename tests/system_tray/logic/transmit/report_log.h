#pragma once

#include "test_env.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

// Collects the reports of the pipeline's tasks, which arrive on the queues'
// worker threads, for a test on the main thread.
template <typename Record> class ReportLog
{
public:
    std::function<void(const Record&)> sink()
    {
        return [this](const Record& record) {
            std::lock_guard<std::mutex> lock(mutex);
            records.push_back(record);
        };
    }

    std::vector<Record> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }

    // The states in the order reported, repeats of the same state folded.
    std::vector<int> states() const
    {
        std::vector<int> result;
        for (const Record& record : all()) {
            if (result.empty() || result.back() != record.state)
                result.push_back(record.state);
        }
        return result;
    }

    Record last() const
    {
        const std::vector<Record> copy = all();
        return copy.empty() ? Record() : copy.back();
    }

    // Waits, serving the main thread's events, until a report is in the given
    // state; false when none came in time.
    bool waitForState(int state, int timeoutMs = 30000) const
    {
        return waitUntil([this, state] { return reached(state); }, timeoutMs);
    }

    bool reached(int state) const
    {
        for (const Record& record : all()) {
            if (record.state == state)
                return true;
        }
        return false;
    }

    // Without a time-out of its own, the suite's: it only catches what never comes.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 0)
    {
        return timeoutMs > 0 ? TestEnv::waitUntil(done, std::chrono::milliseconds(timeoutMs)) : TestEnv::waitUntil(done);
    }

private:
    mutable std::mutex mutex;
    std::vector<Record> records;
};
