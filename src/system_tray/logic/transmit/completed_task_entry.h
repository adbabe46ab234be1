#pragma once

#include "common.h"
#include "task_entry.h"

#include <cstdint>

// One row of the completed view: a finished task and the state of its result
// download.
struct CompletedTaskEntry
{
    int32_t downloadStage = 0; // 0 not downloaded, 1 in the pipeline, 2 downloaded
    bool checked = false;
    transmit::DownloadProgress progress;
    TaskEntry task;

    // The download column's status: "未下载" before any download, the
    // download's own status in the pipeline and after it.
    StatusDisplayEntry statusDisplayEntry() const;

    // The most recently completed task first.
    bool operator<(const CompletedTaskEntry& other) const;
};
