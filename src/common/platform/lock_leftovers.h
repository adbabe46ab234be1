#pragma once

#include <sys/types.h>

#include <vector>

// A lock file's descriptor, and with it its lock, is inherited by every child
// made by a fork until that child's exec closes it. A child whose exec never
// comes (its parent died while the child waited for it) keeps the lock after
// its parent has ended, and with it every later start out. The kernel names
// the process that took a lock beside each descriptor that holds it; where
// that process is gone, only such copies hold the lock.
class LockLeftovers
{
public:
    LockLeftovers() = delete;

    // With the lock on fd's file held elsewhere: when the process that took
    // it has ended and every process still holding it is a copy of this
    // program, ends those copies (SIGKILL) and returns them; otherwise ends
    // nothing and returns none. Only this user's processes are looked at.
    static std::vector<pid_t> end(int fd);
};
