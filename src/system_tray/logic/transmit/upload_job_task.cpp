/*
 * Gives the tasks of one job a common way to report, fail and notice a cancel, which is kept both
 * as a flag in the task and by job id in CancelledJobs, so that another task object with the same
 * id sees it too.
 */
#include "upload_job_task.h"

#include "cancelled_jobs.h"
#include "platform/held_folder.h"

#include <glog/logging.h>

namespace transmit {

UploadJobTask::UploadJobTask(UploadEntry entry)
    : entry(std::move(entry))
{
}

std::string UploadJobTask::getTaskId() const
{
    return entry.id;
}

bool UploadJobTask::isCanceled() const
{
    if (!canceled && !CancelledJobs::contains(entry.id))
        return false;
    LOG(WARNING) << "任务已被取消 " << entry.id;
    return true;
}

void UploadJobTask::callProgressCallback() const
{
    if (progressCallback)
        progressCallback(entry);
}

QString UploadJobTask::runnerPath(const std::string& path) const
{
    const QString text = QString::fromStdString(path);
    if (!isRenderJob())
        return text;
    return sceneFolder ? sceneFolder->reach(text) : QString();
}

void UploadJobTask::fail(int32_t state, const std::string& hint, const std::string& error)
{
    entry.errorMessage = hint + "\n\n错误代码：\n" + error;
    // Message and state are both set before the report, because the sink gets the entry as it
    // stands.
    entry.state = state;
    callProgressCallback();
}

void UploadJobTask::markCanceled()
{
    canceled = true;
    CancelledJobs::mark(entry.id);
}

} // namespace transmit
