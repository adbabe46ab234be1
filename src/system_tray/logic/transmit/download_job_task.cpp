/*
 * Builds, fails and delivers the progress records of a download job; fail() only changes the
 * record it is given, so the failure reaches the callback only once that record is passed to
 * callProgressCallback().
 */
#include "download_job_task.h"

namespace transmit {

DownloadJobTask::DownloadJobTask(std::string taskId)
    : taskId(std::move(taskId))
{
}

std::string DownloadJobTask::getTaskId() const
{
    return taskId;
}

void DownloadJobTask::callProgressCallback(const DownloadProgress& progress) const
{
    if (progressCallback)
        progressCallback(progress);
}

DownloadProgress DownloadJobTask::startRecord(int32_t state) const
{
    DownloadProgress record;
    record.taskId = taskId;
    record.state = state;
    return record;
}

void DownloadJobTask::fail(DownloadProgress& record, int32_t state, const std::string& hint, const std::string& error)
{
    record.errorMessage = hint + "\n\n错误代码:\n" + error;
    record.state = state;
}

} // namespace transmit
