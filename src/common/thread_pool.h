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

// Rests the calling worker for the time given. The programs sleep; tests pass
// their own to see each pause asked for and to decide when it ends.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds time);

class Thread : public QThread
{
public:
    Thread(QObject* parent, std::condition_variable& condition, JobQueue& jobs, std::mutex& mutex,
           std::chrono::milliseconds pause = kThreadPause, Pause rest = sleepFor);

protected:
    void run() override;

private:
    std::condition_variable& condition;
    JobQueue& jobs;
    std::mutex& mutex;
    const std::chrono::milliseconds pause;
    const Pause rest;
};

// A fixed set of threads that run posted jobs in the order they were posted.
// The threads never end; the pool lives as long as the process.
class Pool : public QObject
{
public:
    explicit Pool(int count, std::chrono::milliseconds pause = kThreadPause, const Pause& rest = sleepFor);
    ~Pool() override;

    void post(const Job& job);

private:
    std::mutex mutex;
    std::condition_variable condition;
    JobQueue jobs;
};

Pool* instance();

} // namespace ThreadPool
