/*
 * Runs one round of work over and over on the calling thread, with a stoppable pause on either
 * side, so stop() waits for a round in progress but cuts a pause short.
 */
#include "cron_job.h"

#include "functions.h"

#include <glog/logging.h>

CronJob::CronJob(std::function<void()> onUpdate)
    : CronJob(std::move(onUpdate), Pauses(), &CronJob::maintain)
{
}

CronJob::CronJob(std::function<void()> onUpdate, Pauses pauses, Round round)
    : onUpdate(std::move(onUpdate))
    , pauses(pauses)
    , round(std::move(round))
{
}

void CronJob::run()
{
    while (pause(pauses.beforeRound)) {
        if (round() && onUpdate)
            onUpdate();
        if (!pause(pauses.afterRound))
            return;
    }
}

void CronJob::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    wake.notify_all();
}

bool CronJob::pause(std::chrono::milliseconds length)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked before waiting too, so an earlier stop() counts and a spurious
    // wake-up does not shorten the pause.
    return !wake.wait_for(lock, length, [this] { return stopped; });
}

bool CronJob::maintain()
{
    LOG(INFO) << "开始上传日志";
    Functions::logUpload();
    LOG(INFO) << "开始检查更新";
    return Functions::checkUpdate();
}
