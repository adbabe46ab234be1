#include "child_clock.h"

#include "child_process.h"

#include <deque>
#include <utility>

using std::chrono::milliseconds;
using std::chrono::steady_clock;

ChildClock::ChildClock(ChildProcess& child, milliseconds time)
    : ChildClock(child, time, Starvation())
{
}

ChildClock::ChildClock(ChildProcess& child, milliseconds time, Starvation starvation)
    : thread([this, &child, time, starvation] { watch(child, time, starvation); })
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

void ChildClock::watch(ChildProcess& child, milliseconds time, Starvation starvation)
{
    const steady_clock::time_point deadline = steady_clock::now() + time;
    const bool watchCpu = starvation.window.count() > 0;
    // A few looks a window: the child is ended at most a fifth of a window
    // after it has gone a window without its CPU.
    const milliseconds step = watchCpu ? std::max(starvation.window / 5, milliseconds(20)) : time;
    std::deque<std::pair<steady_clock::time_point, milliseconds>> seen;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        const steady_clock::time_point wake = std::min(deadline, steady_clock::now() + step);
        if (changed.wait_until(lock, wake, [this] { return done; }))
            return;
        const steady_clock::time_point now = steady_clock::now();
        if (now >= deadline) {
            ended = true;
            child.killAtOnce();
            return;
        }
        const milliseconds cpu = watchCpu ? child.cpuTime() : milliseconds(-1);
        if (cpu.count() < 0)
            continue;
        seen.emplace_back(now, cpu);
        // The oldest look kept is the last one at least a window ago.
        while (seen.size() > 1 && now - seen[1].first >= starvation.window)
            seen.pop_front();
        if (now - seen.front().first >= starvation.window && cpu - seen.front().second < starvation.cpu) {
            hungry = true;
            child.killAtOnce();
            return;
        }
    }
}
