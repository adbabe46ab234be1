#pragma once

#include "common.h"
#include "task_entry.h"

#include <cstdint>

// One row of the under-way view: a local pack-and-upload job (kind 0) or one
// camera of a task the render service knows (kind 1).
struct UnderwayTaskEntry
{
    int32_t kind = 0;
    bool checked = false;
    transmit::UploadEntry upload; // kind 0 only
    TaskEntry task; // kind 1; for kind 0 it carries the job's id, scene and cameras

    // Kind 0: a row for a local job, its task fields mirroring the job.
    static UnderwayTaskEntry fromUpload(const transmit::UploadEntry& upload);

    // The status shown for the row, taken from the part that its kind names.
    StatusDisplayEntry statusDisplayEntry() const;

    // Newest first: service rows by start time, local rows by submit time.
    // Local rows come before service rows, so that a list holding both kinds
    // still sorts by a strict weak order.
    bool operator<(const UnderwayTaskEntry& other) const;
    // Rows of one task are equal, whatever their camera or check mark.
    bool operator==(const UnderwayTaskEntry& other) const;
};
