/*
 * Builds, orders and compares the rows of a list that mixes two kinds of entry, with kind deciding
 * which half of a row is read.
 */
#include "underway_task_entry.h"

UnderwayTaskEntry UnderwayTaskEntry::fromUpload(const transmit::UploadEntry& upload)
{
    UnderwayTaskEntry entry;
    entry.kind = 0;
    entry.upload = upload;
    entry.task.taskId = upload.id;
    entry.task.taskName = upload.maxName;
    entry.task.camera = upload.cameraNames;
    return entry;
}

StatusDisplayEntry UnderwayTaskEntry::statusDisplayEntry() const
{
    return kind == 1 ? task.statusDisplayEntry() : upload.statusDisplayEntry();
}

bool UnderwayTaskEntry::operator<(const UnderwayTaskEntry& other) const
{
    if (kind != other.kind)
        return kind < other.kind;
    if (kind == 1)
        return task.startTimestamp > other.task.startTimestamp;
    return upload.submitTime > other.upload.submitTime;
}

bool UnderwayTaskEntry::operator==(const UnderwayTaskEntry& other) const
{
    // Ordering reads times and equality reads ids, so two equal rows can still sort one before the
    // other.
    return task.taskId == other.task.taskId;
}
