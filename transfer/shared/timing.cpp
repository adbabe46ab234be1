/*
 * Supplies the programs' waiting times, read from the environment afresh at each call, and the
 * current time in milliseconds. The durations share one reader that falls back to the built-in
 * value when a setting is unusable.
 */
#include "timing.h"

#include <QString>
#include <QtGlobal>

namespace Timing {

namespace {

Milliseconds fromEnvironment(const char* name, Milliseconds fallback)
{
    bool ok = false;
    const qlonglong value = qEnvironmentVariable(name).toLongLong(&ok);
    // An unset variable reads as empty text and fails to parse, just as "1.5" does; 0 is accepted.
    return ok && value >= 0 ? Milliseconds(value) : fallback;
}

} // namespace

Milliseconds retryPause()
{
    return fromEnvironment("VTL_TRANSFER_RETRY_PAUSE_MS", Milliseconds(1000));
}

Milliseconds resultPause()
{
    return fromEnvironment("VTL_TRANSFER_RESULT_PAUSE_MS", Milliseconds(500));
}

Milliseconds progressInterval(Milliseconds fallback)
{
    return fromEnvironment("VTL_TRANSFER_PROGRESS_INTERVAL_MS", fallback);
}

Milliseconds probeTimeout()
{
    return fromEnvironment("VTL_TRANSFER_PROBE_TIMEOUT_MS", Milliseconds(10000));
}

Milliseconds partTimeout()
{
    return fromEnvironment("VTL_TRANSFER_PART_TIMEOUT_MS", Milliseconds(300000));
}

Milliseconds stallTimeout()
{
    return fromEnvironment("VTL_TRANSFER_STALL_TIMEOUT_MS", Milliseconds(60000));
}

long long nowMs()
{
    using namespace std::chrono;
    // This is wall-clock time, so a difference between two calls can jump when the system clock is
    // set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace Timing
