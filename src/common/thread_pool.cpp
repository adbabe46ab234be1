/*
 * Runs posted jobs on a fixed number of threads that share one queue, mutex and condition
 * variable. Posting adds a job under the lock and wakes one thread, which takes the job from the
 * front. The loop has no exit, so a job that never returns occupies its thread for good.
 */
#include "thread_pool.h"

#include <thread>

namespace ThreadPool {

void sleepFor(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

Thread::Thread(QObject* parent, std::condition_variable& condition, JobQueue& jobs, std::mutex& mutex,
               std::chrono::milliseconds pause, Pause rest)
    : QThread(parent), condition(condition), jobs(jobs), mutex(mutex), pause(pause), rest(std::move(rest))
{
}

void Thread::run()
{
    for (;;) {
        rest(pause);
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate is checked before sleeping, so a job posted during the rest is not
            // missed.
            condition.wait(lock, [this] { return !jobs.empty(); });
            job = std::move(jobs.front());
            jobs.pop();
        }
        // Runs with the lock released, so other threads can take jobs and a job can post more.
        job();
    }
}

Pool::Pool(int count, std::chrono::milliseconds pause, const Pause& rest)
{
    for (int i = 0; i < count; ++i) {
        auto* thread = new Thread(this, condition, jobs, mutex, pause, rest);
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
