#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The client's periodic maintenance: a first round about 5 s after the job
// starts, then a round 7205 s after each round has ended (a pause of 7200 s,
// then one of 5 s). A round uploads the logs and checks for updates; when the
// check fetched something, onUpdate is called on the job's thread. The job
// runs on a pool thread for the life of the process; tests shorten the pauses
// and stop it.
class CronJob
{
public:
    struct Pauses
    {
        std::chrono::milliseconds beforeRound { 5000 };
        std::chrono::milliseconds afterRound { 7200 * 1000 };
    };
    // One round; true when an update was fetched.
    using Round = std::function<bool()>;

    explicit CronJob(std::function<void()> onUpdate);
    CronJob(std::function<void()> onUpdate, Pauses pauses, Round round);

    // The endless loop, on the calling thread, until stop().
    void run();
    // Ends run() at its next pause; any thread.
    void stop();

    // Log upload, then the update check.
    static bool maintain();

private:
    // False when the job was stopped meanwhile.
    bool pause(std::chrono::milliseconds length);

    const std::function<void()> onUpdate;
    const Pauses pauses;
    const Round round;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
};
