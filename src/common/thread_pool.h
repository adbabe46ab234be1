#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>

namespace ThreadPool {

using Job = std::function<void()>;
using JobQueue = std::queue<Job, std::deque<Job>>;

// How long a pool thread rests when it starts and after each job.
constexpr std::chrono::milliseconds kThreadPause{2000};
constexpr int kThreadCount = 30;

class Thread : public QThread
{
public:
    Thread(QObject* parent, std::condition_variable& condition, JobQueue& jobs, std::mutex& mutex,
           std::chrono::milliseconds pause = kThreadPause);

protected:
    void run() override;

private:
    std::condition_variable& condition;
    JobQueue& jobs;
    std::mutex& mutex;
    const std::chrono::milliseconds pause;
};

// A fixed set of threads that run posted jobs in the order they were posted.
// The threads never end; the pool lives as long as the process.
class Pool : public QObject
{
public:
    explicit Pool(int count, std::chrono::milliseconds pause = kThreadPause);
    ~Pool() override;

    void post(const Job& job);

private:
    std::mutex mutex;
    std::condition_variable condition;
    JobQueue jobs;
};

Pool* instance();

} // namespace ThreadPool
