#pragma once

#include <string>

namespace transmit {

// The ids of the pack-and-upload jobs that were cancelled. A job passes from
// the pack queue to the upload queue in a hand-over that a cancel of the two
// queues can fall between; the mark keeps the job's upload from ever starting,
// whichever queue holds it. Job ids are never reused, so marks are kept.
class CancelledJobs
{
public:
    CancelledJobs() = delete;

    static void mark(const std::string& id);
    static bool contains(const std::string& id);
};

} // namespace transmit
