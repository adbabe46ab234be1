#pragma once

#include <chrono>

// The programs' pauses and time-outs. Each has its real default and can be
// shortened through an environment variable (milliseconds) so that tests do
// not sleep through them; the client never sets these.
//   VTL_TRANSFER_RETRY_PAUSE_MS       pause after a failed try (1000)
//   VTL_TRANSFER_RESULT_PAUSE_MS      pause after each result line (500)
//   VTL_TRANSFER_PROGRESS_INTERVAL_MS least time between progress lines
//                                     (upload 1000, download 2000)
//   VTL_TRANSFER_PROBE_TIMEOUT_MS     time the first range may take to be
//                                     answered (10000)
//   VTL_TRANSFER_PART_TIMEOUT_MS      whole-exchange limit of a range (300000)
//   VTL_TRANSFER_STALL_TIMEOUT_MS     longest time a request may move (almost)
//                                     nothing: a download below the low-speed
//                                     limit (whole seconds, at least one), an
//                                     upload without a byte either way (60000)
namespace Timing {

using Milliseconds = std::chrono::milliseconds;

Milliseconds retryPause();
Milliseconds resultPause();
Milliseconds progressInterval(Milliseconds fallback);
Milliseconds probeTimeout();
Milliseconds partTimeout();
Milliseconds stallTimeout();

// Milliseconds since the epoch.
long long nowMs();

} // namespace Timing
