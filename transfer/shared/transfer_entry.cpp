/*
 * Repeats a transfer's try and prints its closing result; an Error without a value means success
 * in both functions.
 */
#include "transfer_entry.h"

#include "console.h"
#include "timing.h"

#include <thread>

namespace TransferEntry {

Error runTries(const Attempt& attempt, const FinalFailure& isFinal)
{
    Error outcome;
    for (int i = 0; i < kMaxTries; ++i) {
        outcome = attempt();
        // Without isFinal, every failure is retried.
        if (!outcome || (isFinal && isFinal(*outcome)))
            break;
        std::this_thread::sleep_for(Timing::retryPause());
    }
    return outcome;
}

int finish(const Error& outcome)
{
    const std::string result = outcome ? "RESULT FAILURE " + *outcome : "RESULT SUCCESS NIL";
    for (int i = 0; i < 2; ++i) {
        Console::line(result);
        std::this_thread::sleep_for(Timing::resultPause());
    }
    // The status is 0 after a failure too, so only the printed line tells the outcome.
    return 0;
}

} // namespace TransferEntry
