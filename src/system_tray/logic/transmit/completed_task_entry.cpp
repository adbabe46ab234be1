/*
 * Orders finished tasks and picks the status a row shows: a fixed text before the download, then
 * the download record's status, or the task's own for an unknown stage.
 */
#include "completed_task_entry.h"

#include <glog/logging.h>

bool CompletedTaskEntry::operator<(const CompletedTaskEntry& other) const
{
    return task.completedTimestamp > other.task.completedTimestamp;
}

StatusDisplayEntry CompletedTaskEntry::statusDisplayEntry() const
{
    switch (downloadStage) {
    case 0:
        return { "未下载", "#FDB553", "结果文件还未下载", ":/images/status_wait.png", false, false };
    case 1:
    case 2:
        return progress.statusDisplayEntry();
    default:
        LOG(ERROR) << "任务状态不正确" << downloadStage;
        return task.statusDisplayEntry();
    }
}
