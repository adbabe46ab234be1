#pragma once

#include "task_entry.h"

#include <string>

// What the task pages read from a task's service state and text.
namespace TaskStates {

// A render that failed for good (19, or 23 after the retries) leaves no result to download.
inline bool hasNoResult(const TaskEntry& task)
{
    return task.state == 19 || task.state == 23;
}

// A render under way has pictures to preview; a model conversion (render type 3) has none.
inline bool hasPreview(const TaskEntry& task)
{
    return task.state == 17 && task.renderType != 3;
}

// Whether the search key is in the task's file name, camera or id; an empty key matches every task.
inline bool matchesSearch(const TaskEntry& task, const std::string& key)
{
    return key.empty() || task.taskName.find(key) != std::string::npos || task.camera.find(key) != std::string::npos
        || task.taskId.find(key) != std::string::npos;
}

} // namespace TaskStates
