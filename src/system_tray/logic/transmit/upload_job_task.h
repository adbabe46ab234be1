#pragma once

#include "common.h"
#include "task_queue.h"

#include <atomic>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class HeldFolder;

namespace transmit {

// What the pack task and the upload task of one job share: the job, its
// cancel flag and the report sink. The job is written only on the worker
// thread that runs the task; each report hands the sink the task's own copy.
class UploadJobTask : public TaskQueue::Task
{
public:
    using ProgressCallback = std::function<void(const UploadEntry&)>;

    explicit UploadJobTask(UploadEntry entry);

    std::string getTaskId() const override;
    // True once the job was cancelled, here or in the other queue; logs it.
    bool isCanceled() const;
    void callProgressCallback() const;

    // Runs on the queues' worker threads, never on the GUI thread; empty: no reports.
    ProgressCallback progressCallback;
    // A render job's scene folder, held open since the plug-in's request was
    // checked: the job reaches its scene and archive only through it. Null
    // for a model conversion, whose folder is the client's own.
    std::shared_ptr<HeldFolder> sceneFolder;

protected:
    // Marks the job cancelled before its runner is ended, so that a runner
    // that appears afterwards is never started.
    void markCanceled();
    // The same test without the log line, for the runner's frequent reports:
    // a runner that is being ended may still report once.
    bool canceledQuietly() const { return canceled; }
    bool isRenderJob() const { return entry.targetMaxVersion.empty(); }
    // Where the runners find one of the job's paths: for a render job through
    // the held scene folder (empty without one, or for a path outside it),
    // for a model conversion the path itself.
    QString runnerPath(const std::string& path) const;
    // Reports a failure: the side's hint, then the runner's text.
    void fail(int32_t state, const std::string& hint, const std::string& error);

    UploadEntry entry;

private:
    std::atomic<bool> canceled { false };
};

} // namespace transmit
