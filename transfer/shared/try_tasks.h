#pragma once

#include "bounded_queue.h"
#include "error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// Runs the tasks of one try beside its collector: the feeder, which hands the
// pieces to the workers and returns once those it started have ended, and the
// progress monitor. When collect returns with an error the pieces still
// running are cancelled; closing the queues wakes every task that waits on
// them, and both tasks have ended when this returns collect's outcome.
template <typename Result>
Error runTryTasks(BoundedQueue<Result>& results, BoundedQueue<std::int64_t>& completedSizes,
    const std::function<void(const std::atomic<bool>& cancel)>& feed, const std::function<void()>& monitor,
    const std::function<Error()>& collect)
{
    std::atomic<bool> cancel { false };
    std::thread feeder([&] { feed(cancel); });
    std::thread monitorTask(monitor);
    const Error error = collect();
    if (error)
        cancel = true;
    results.close();
    feeder.join();
    completedSizes.close();
    monitorTask.join();
    return error;
}

// The collector of a try: takes one result per piece, hands each to onResult
// and its size to the progress monitor. The first failed piece ends it with
// that piece's error; results that end before every piece has reported end
// it with cutShort.
template <typename Result>
Error collectResults(BoundedQueue<Result>& results, std::int64_t count, BoundedQueue<std::int64_t>& completedSizes,
    const char* cutShort, const std::function<void(const Result&)>& onResult = {})
{
    for (std::int64_t i = 0; i < count; ++i) {
        std::optional<Result> result = results.take();
        if (!result)
            return std::string(cutShort);
        if (result->err)
            return result->err;
        if (onResult)
            onResult(*result);
        completedSizes.put(result->size);
    }
    return std::nullopt;
}
