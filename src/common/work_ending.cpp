/*
 * Ends child processes before stopping the queues, so tasks blocked on them return.
 */
#include "work_ending.h"

#include "child_process.h"
#include "task_queue.h"

#include <glog/logging.h>

#include <chrono>

void WorkEnding::stopWork()
{
    ChildProcess::endAll();
    if (!TaskQueue::stopAll(std::chrono::seconds(10)))
        LOG(WARNING) << "退出时仍有任务未结束";
}
