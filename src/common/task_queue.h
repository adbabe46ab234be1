#pragma once

#include "thread_pool.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>

// A serial queue: one pool thread, held for good, runs the pushed tasks one
// after the other in the order of their pushes. The worker keeps using its
// queue for ever, so a queue is never destroyed; a program that ends stops
// its queues first (stopAll), so that no task outlives what it works with.
class TaskQueue
{
public:
    class Task
    {
    public:
        virtual ~Task() = default;
        virtual std::string getTaskId() const = 0;
        virtual void exec() = 0;
        // Called on the cancelling thread with the queue's lock held: must
        // return promptly and must not touch the same queue.
        virtual void kill() = 0;
    };

    // How long the worker rests when it starts and after each task.
    static constexpr std::chrono::milliseconds kWorkerPause{1000};

    TaskQueue();
    TaskQueue(ThreadPool::Pool* pool, std::chrono::milliseconds pause,
              ThreadPool::Pause rest = ThreadPool::sleepFor);

    // False for a duplicate id, and once the queue is stopped.
    bool push(const std::shared_ptr<Task>& task);
    void cancel(const std::string& id);

    // Ends the queue for good: the waiting tasks are dropped without running,
    // the running one is killed, later pushes are refused and the worker
    // leaves its loop. Returns once the running task has returned and been
    // released; false when it has not by the deadline.
    bool stop(std::chrono::steady_clock::time_point deadline);
    // Stops every queue of the process, all at once; false when one of them
    // still runs a task after the time-out. For the end of a program, before
    // the objects that the tasks use are destroyed.
    static bool stopAll(std::chrono::milliseconds timeout);

private:
    void workerLoop(std::chrono::milliseconds pause, const ThreadPool::Pause& rest);
    void requestStop();
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);

    std::mutex mutex;
    std::condition_variable condition;
    std::list<std::shared_ptr<Task>> tasks;
    bool stopping = false;
    // The front task while its exec() runs.
    Task* running = nullptr;
    // From taking a task until the worker has let go of it.
    bool busy = false;
    std::condition_variable idle;
};
