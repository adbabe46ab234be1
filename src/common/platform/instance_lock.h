#pragma once

#include <QString>

// A process-wide named lock that the kernel releases when the holder dies, so
// a crashed copy never blocks the next start; nor do copies of it that a fork
// left without their exec, which are ended. Lock files lie in "locks" under
// the data root.
class InstanceLock
{
public:
    InstanceLock() = delete;

    // True when this call took the lock named key for the rest of the
    // process's life; false when another process, or an earlier call in this
    // process, holds it, or the lock file cannot be made.
    static bool tryAcquire(const QString& key);
};
