/*
 * Keeps one process-wide, mutex-guarded multiset of task ids. An id added twice must be removed
 * twice before a waiter on it goes on.
 */
#include "pending_unpacks.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace transmit {

namespace {

struct Pending
{
    std::mutex mutex;
    std::condition_variable released;
    std::multiset<std::string> taskIds;
};

Pending& pending()
{
    static Pending state;
    return state;
}

} // namespace

void PendingUnpacks::add(const std::string& taskId)
{
    std::lock_guard<std::mutex> lock(pending().mutex);
    pending().taskIds.insert(taskId);
}

void PendingUnpacks::remove(const std::string& taskId)
{
    {
        std::lock_guard<std::mutex> lock(pending().mutex);
        // Erasing through the iterator takes out one entry; erasing by value would drop every
        // entry of the id.
        const auto found = pending().taskIds.find(taskId);
        if (found != pending().taskIds.end())
            pending().taskIds.erase(found);
    }
    // Waiters on different ids share this condition variable, so all wake and each checks its own
    // id.
    pending().released.notify_all();
}

void PendingUnpacks::waitUntilNone(const std::string& taskId)
{
    std::unique_lock<std::mutex> lock(pending().mutex);
    pending().released.wait(lock, [&taskId] { return pending().taskIds.count(taskId) == 0; });
}

} // namespace transmit
