#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed number of workers. A submission waits until a worker is free and
// hands the job straight to it, so the submitter is never more than one job
// ahead of the workers. stop() refuses further jobs, lets running ones end and
// joins the workers.
class WorkerPool
{
public:
    using Job = std::function<void()>;

    explicit WorkerPool(int count);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the pool was stopped before a worker took the job.
    bool submit(Job job);
    void stop();

private:
    void work();

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> workers;
    Job handed;
    bool hasJob = false;
    int idle = 0;
    bool stopping = false;
};
