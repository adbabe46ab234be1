#include "child_clock.h"

#include "child_process.h"

ChildClock::ChildClock(ChildProcess& child, std::chrono::milliseconds time)
    : thread([this, &child, time] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, time, [this] { return done; })) {
            ended = true;
            child.killAtOnce();
        }
    })
{
}

ChildClock::~ChildClock()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    thread.join();
}
