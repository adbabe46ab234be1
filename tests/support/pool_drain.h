#pragma once

#include "test_env.h"
#include "thread_pool.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace TestEnv {

// True once every job posted to pool before the call has ended. Each of the
// pool's threads takes one marker job, and the markers wait for each other:
// jobs are taken in posting order, so when all markers run together no thread
// is still busy with earlier work. The pool must have exactly threads threads
// and none held by an endless job. Like every wait, the time-out only
// catches a pool that never drains: a busy machine may take its time.
inline bool poolDrained(ThreadPool::Pool* pool, int threads, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    auto arrived = std::make_shared<std::atomic<int>>(0);
    auto together = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < threads; ++i) {
        pool->post([arrived, together, threads, timeout] {
            ++*arrived;
            const auto end = std::chrono::steady_clock::now() + timeout;
            while (*arrived < threads && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (*arrived >= threads)
                ++*together;
        });
    }
    return waitUntil([together, threads] { return *together == threads; }, timeout);
}

} // namespace TestEnv
