#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class ChildProcess;

// Ends a child at once when its time is up, unless the run ends first: the
// clock lives as long as the run. Given a starvation rule, it also ends a
// child that has had less than `cpu` of CPU over the last `window` of wall
// time: one that sleeps, or waits at the lowest priority on a machine with
// no idle time, instead of holding whoever waits on it until its time is up.
class ChildClock
{
public:
    struct Starvation
    {
        std::chrono::milliseconds window { 0 }; // 0: no rule
        std::chrono::milliseconds cpu { 0 };
    };

    ChildClock(ChildProcess& child, std::chrono::milliseconds time);
    ChildClock(ChildProcess& child, std::chrono::milliseconds time, Starvation starvation);
    ~ChildClock();
    ChildClock(const ChildClock&) = delete;
    ChildClock& operator=(const ChildClock&) = delete;

    // Whether the time ran out and the child was ended.
    bool expired() const { return ended; }
    // Whether the child was ended for the lack of CPU.
    bool starved() const { return hungry; }

private:
    void watch(ChildProcess& child, std::chrono::milliseconds time, Starvation starvation);

    std::atomic<bool> ended { false };
    std::atomic<bool> hungry { false };
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};
