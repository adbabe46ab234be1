#pragma once

#include <QtGlobal>

#include <chrono>
#include <ctime>
#include <functional>

namespace ThreadPool {
class Pool;
}

// The waits of the session. The client uses the defaults; tests shorten them
// and move the clock so that the long waits (the 300 s heartbeat, 30 failed
// polls, 5 s channel windows, 60 attempts) pass without real waiting.
struct SessionOptions
{
    // Each change of a channel's state opens a new window of this length.
    std::chrono::milliseconds channelWindow { 5000 };
    // Deadline of the short gRPC calls and of the snapshot and heartbeat calls.
    std::chrono::milliseconds rpcDeadline { 5000 };
    std::chrono::milliseconds syncDeadline { 30000 };
    // Length of one of the seconds that the server names for the next poll.
    std::chrono::milliseconds pollSecond { 1000 };
    // Pause after a failed upload configuration or upload report attempt.
    std::chrono::milliseconds retryPause { 1000 };
    // Wall clock in whole seconds since the epoch (the heartbeat's pace).
    std::function<qint64()> nowSeconds = [] { return qint64(std::time(nullptr)); };
    // Where the polling job and the extra polls run; null: the process-wide pool.
    ThreadPool::Pool* pool = nullptr;
};
