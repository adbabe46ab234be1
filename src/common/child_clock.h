#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class ChildProcess;

// Ends a child at once when its time is up, unless the run ends first: the
// clock lives as long as the run.
class ChildClock
{
public:
    ChildClock(ChildProcess& child, std::chrono::milliseconds time);
    ~ChildClock();
    ChildClock(const ChildClock&) = delete;
    ChildClock& operator=(const ChildClock&) = delete;

    // Whether the time ran out and the child was ended.
    bool expired() const { return ended; }

private:
    std::atomic<bool> ended { false };
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};
