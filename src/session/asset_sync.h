#pragma once

#include "session.h"

#include <condition_variable>
#include <functional>
#include <mutex>

// Keeps the account snapshot current: the polling job at the pace the
// server names, the extra polls other requests ask for, the rendering
// heartbeat ahead of the polls, and the two verdicts that end the polling
// (logged in elsewhere, offline).
class AssetSync
{
public:
    // Consecutive polls failed in transport after which the client is offline.
    static constexpr int kOfflineFailures = 30;
    // A heartbeat goes ahead of the first poll and of the first one this long after the last.
    static constexpr qint64 kHeartbeatSeconds = 300;
    static constexpr int kFirstInterval = 5;

    AssetSync(Session::Context& context, std::function<void()> otherLogin, std::function<void()> offline);
    // Stops the polling job and waits until every poll it posted has ended.
    ~AssetSync();

    // Posts the polling job; only the first call does.
    void startPolling();
    // Posts one extra poll; the interval it receives is dropped.
    void syncNow();

    bool syncAssetOnce(int& interval);
    void syncAsset();

private:
    // The poll's result code: 0 for a transport failure, else the answer's code.
    int rpcGetAsset(bool& changed, int& interval);
    void rpcRealTimeCost();
    void post(const std::function<void()>& job);
    // Waits that many of the server's seconds; false when the session stops.
    bool pause(int seconds);

    Session::Context& context;
    const std::function<void()> otherLogin;
    const std::function<void()> offline;

    // Under context.syncMutex.
    int failureTimes = 0;
    bool firstGetAsset = true;
    qint64 lastSyncRealTimeCostSec = 0;

    std::mutex jobMutex;
    std::condition_variable jobCondition;
    bool hasCalled = false;
    bool stopping = false;
    int pendingJobs = 0;
};
