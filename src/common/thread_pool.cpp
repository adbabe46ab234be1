#include "thread_pool.h"

#include <thread>

namespace ThreadPool {

Thread::Thread(QObject* parent, std::condition_variable& condition, JobQueue& jobs, std::mutex& mutex,
               std::chrono::milliseconds pause)
    : QThread(parent), condition(condition), jobs(jobs), mutex(mutex), pause(pause)
{
}

void Thread::run()
{
    for (;;) {
        std::this_thread::sleep_for(pause);
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [this] { return !jobs.empty(); });
            job = std::move(jobs.front());
            jobs.pop();
        }
        job();
    }
}

Pool::Pool(int count, std::chrono::milliseconds pause)
{
    for (int i = 0; i < count; ++i) {
        auto* thread = new Thread(this, condition, jobs, mutex, pause);
        thread->start(QThread::InheritPriority);
    }
}

// The pool is never destroyed in the programs; its threads end with the process.
Pool::~Pool() = default;

void Pool::post(const Job& job)
{
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push(job);
    condition.notify_one();
}

Pool* instance()
{
    static Pool* ins = new Pool(kThreadCount);
    return ins;
}

} // namespace ThreadPool
