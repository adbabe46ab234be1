#include "timing.h"

#include <cerrno>
#include <cstdlib>

namespace Timing {

namespace {

Milliseconds fromEnvironment(const char* name, Milliseconds fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 0 ? Milliseconds(value) : fallback;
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
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace Timing
