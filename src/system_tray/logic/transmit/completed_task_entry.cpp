#include "completed_task_entry.h"

bool CompletedTaskEntry::operator<(const CompletedTaskEntry& other) const
{
    return task.completedTimestamp > other.task.completedTimestamp;
}
