#include "task_queue.h"

TaskQueue::TaskQueue() : TaskQueue(ThreadPool::instance(), kWorkerPause) {}

TaskQueue::TaskQueue(ThreadPool::Pool* pool, std::chrono::milliseconds pause, ThreadPool::Pause rest)
{
    pool->post([this, pause, rest = std::move(rest)] { workerLoop(pause, rest); });
}

void TaskQueue::workerLoop(std::chrono::milliseconds pause, const ThreadPool::Pause& rest)
{
    for (;;) {
        rest(pause);
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [this] { return !tasks.empty(); });
            task = tasks.front();
        }
        task->exec();
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.pop_front();
        }
    }
}

bool TaskQueue::push(const std::shared_ptr<Task>& task)
{
    std::lock_guard<std::mutex> lock(mutex);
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
