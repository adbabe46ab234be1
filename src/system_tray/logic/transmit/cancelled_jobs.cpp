/*
 * Keeps one process-wide set of ids behind one mutex, so marking and asking may happen on
 * different threads; marking an id twice changes nothing.
 */
#include "cancelled_jobs.h"

#include <mutex>
#include <set>

namespace transmit {

namespace {

std::mutex& marksMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& marks()
{
    static std::set<std::string> ids;
    return ids;
}

} // namespace

void CancelledJobs::mark(const std::string& id)
{
    std::lock_guard<std::mutex> lock(marksMutex());
    marks().insert(id);
}

bool CancelledJobs::contains(const std::string& id)
{
    std::lock_guard<std::mutex> lock(marksMutex());
    return marks().count(id) > 0;
}

} // namespace transmit
