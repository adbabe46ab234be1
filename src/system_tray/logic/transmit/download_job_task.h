#pragma once

#include "common.h"
#include "task_queue.h"

#include <functional>
#include <string>

namespace transmit {

// What the download task and the unpack task of one service task share: the
// task's identity, the names of its result folder, the archive's path and
// the report sink. Each exec() reports through a record of its own.
class DownloadJobTask : public TaskQueue::Task
{
public:
    using ProgressCallback = std::function<void(const DownloadProgress&)>;

    explicit DownloadJobTask(std::string taskId);

    std::string getTaskId() const override;
    void callProgressCallback(const DownloadProgress& progress) const;

    std::string taskId;
    std::string taskName;
    std::string camera;
    std::string zipPath; // the save folder joined with the task id
    // Runs on the queues' worker threads, never on the GUI thread; empty: no reports.
    ProgressCallback progressCallback;

protected:
    // A new record of this task with the given state, the rest empty.
    DownloadProgress startRecord(int32_t state) const;
    // Fills in a failure: the side's hint, then the runner's text.
    static void fail(DownloadProgress& record, int32_t state, const std::string& hint, const std::string& error);
};

} // namespace transmit
