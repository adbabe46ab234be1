#include "task_queue.h"

#include <vector>

namespace {

// Every queue of the process, for the stop at its end. Never destroyed: the
// end of the program is when it is used.
struct Registry
{
    std::mutex mutex;
    std::vector<TaskQueue*> queues;
};

Registry& registry()
{
    static Registry* queues = new Registry;
    return *queues;
}

} // namespace

TaskQueue::TaskQueue() : TaskQueue(ThreadPool::instance(), kWorkerPause) {}

TaskQueue::TaskQueue(ThreadPool::Pool* pool, std::chrono::milliseconds pause, ThreadPool::Pause rest)
{
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().queues.push_back(this);
    }
    pool->post([this, pause, rest = std::move(rest)] { workerLoop(pause, rest); });
}

void TaskQueue::workerLoop(std::chrono::milliseconds pause, const ThreadPool::Pause& rest)
{
    for (;;) {
        rest(pause);
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (stopping)
                return;
            task = tasks.front();
            running = task.get();
            busy = true;
        }
        task->exec();
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.pop_front();
            running = nullptr;
        }
        // Released outside the lock, and before the worker counts as idle: a
        // stop waits for the task's destructor too.
        task.reset();
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
        }
        idle.notify_all();
    }
}

bool TaskQueue::push(const std::shared_ptr<Task>& task)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping)
        return false;
    const std::string id = task->getTaskId();
    for (const auto& queued : tasks) {
        if (queued->getTaskId() == id)
            return false;
    }
    tasks.push_back(task);
    condition.notify_one();
    return true;
}

void TaskQueue::cancel(const std::string& id)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (tasks.empty())
        return;
    if (tasks.front()->getTaskId() == id) {
        tasks.front()->kill();
        return;
    }
    tasks.remove_if([&id](const std::shared_ptr<Task>& task) { return task->getTaskId() == id; });
}

void TaskQueue::requestStop()
{
    std::list<std::shared_ptr<Task>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A second stop only waits: the running task was killed by the first.
        if (running && !stopping)
            running->kill();
        stopping = true;
        auto waiting = tasks.begin();
        if (running)
            ++waiting;
        dropped.splice(dropped.end(), tasks, waiting, tasks.end());
        condition.notify_all();
    }
    // The dropped tasks are destroyed here, outside the lock.
}

bool TaskQueue::waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex);
    return idle.wait_until(lock, deadline, [this] { return !busy; });
}

bool TaskQueue::stop(std::chrono::steady_clock::time_point deadline)
{
    requestStop();
    return waitUntilIdle(deadline);
}

bool TaskQueue::stopAll(std::chrono::milliseconds timeout)
{
    std::vector<TaskQueue*> queues;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        queues = registry().queues;
    }
    // Every queue is told first, so that tasks waiting on each other's queues
    // (a download waits for the unpacking of the same result) end together.
    for (TaskQueue* queue : queues)
        queue->requestStop();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool stopped = true;
    for (TaskQueue* queue : queues)
        stopped = queue->waitUntilIdle(deadline) && stopped;
    return stopped;
}
