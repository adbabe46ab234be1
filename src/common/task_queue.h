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
// queue for ever, so a queue is never destroyed.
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

    bool push(const std::shared_ptr<Task>& task);
    void cancel(const std::string& id);

private:
    void workerLoop(std::chrono::milliseconds pause, const ThreadPool::Pause& rest);

    std::mutex mutex;
    std::condition_variable condition;
    std::list<std::shared_ptr<Task>> tasks;
};
