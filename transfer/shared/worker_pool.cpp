/*
 * Passes jobs to a fixed set of threads through one slot guarded by a mutex. submit() fills the
 * slot once a worker is idle and the slot is empty; work() empties it and runs the job outside the
 * lock. Both sides wait on the same condition variable, so each change wakes all waiters.
 */
#include "worker_pool.h"

WorkerPool::WorkerPool(int count)
{
    workers.reserve(count);
    for (int i = 0; i < count; ++i)
        workers.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::submit(Job job)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return stopping || (idle > 0 && !hasJob); });
    if (stopping)
        return false;
    handed = std::move(job);
    hasJob = true;
    changed.notify_all();
    return true;
}

void WorkerPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    // Joined without the lock, which the workers need to wake and leave.
    for (std::thread& worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

void WorkerPool::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++idle;
            changed.notify_all();
            changed.wait(lock, [this] { return stopping || hasJob; });
            --idle;
            // A job already in the slot when stop() comes is still run.
            if (!hasJob)
                return;
            job = std::move(handed);
            hasJob = false;
            changed.notify_all();
        }
        job();
    }
}
