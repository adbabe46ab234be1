#pragma once

#include <string>

namespace transmit {

// The tasks whose result archive waits in the unpack queue or is being
// unpacked. A new download of such a task would write over the archive that
// the unpack reads, so the download first waits for that unpack to be over.
class PendingUnpacks
{
public:
    PendingUnpacks() = delete;

    static void add(const std::string& taskId);
    static void remove(const std::string& taskId);
    // Blocks while an unpack of the task is pending.
    static void waitUntilNone(const std::string& taskId);
};

} // namespace transmit
