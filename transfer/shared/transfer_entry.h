#pragma once

#include "error.h"

#include <functional>
#include <string>

// The part of each program's entry that follows the argument: the tries of
// the transfer and the closing result lines.
namespace TransferEntry {

constexpr int kMaxTries = 10;

using Attempt = std::function<Error()>;
// True when a failure must end the tries at once, without a pause.
using FinalFailure = std::function<bool(const std::string&)>;

// Calls attempt until it succeeds, at most kMaxTries times; every failed try
// that is not final is followed by the retry pause, the last one included.
// Returns the last try's outcome.
Error runTries(const Attempt& attempt, const FinalFailure& isFinal);

// Prints the result line twice, each followed by the result pause, and
// returns the exit status (0).
int finish(const Error& outcome);

} // namespace TransferEntry
