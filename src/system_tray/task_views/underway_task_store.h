#pragma once

#include "check_marks.h"
#include "underway_task_entry.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

// The under-way view's rows under one lock: the service's rows (one per task
// and camera, newest start first) and the local submissions (newest first).
// Any thread; every call takes the lock for its own duration only.
class UnderwayTaskStore : public CheckMarks
{
public:
    // Replaces the service rows, keeping the check mark of each task id.
    void setTasks(const std::vector<UnderwayTaskEntry>& rows);
    // Puts a new local submission in front of the others.
    void addUpload(const transmit::UploadEntry& job);
    // Copies a job's report over its row; state 6 removes the row. False
    // when no row has the job's id any more.
    bool applyProgress(const transmit::UploadEntry& job);
    // Removes every local row of the id.
    void removeUpload(const std::string& taskId);

    // The first local row with the id, else the first service row, else a
    // default record (kind 0).
    UnderwayTaskEntry find(const std::string& taskId) const;
    bool hasServiceTask(const std::string& taskId) const;

    void setChecked(const QStringList& taskIds, bool checked) override;
    void uncheckAll() override;

    // Local rows first, unfiltered, then the service rows whose name, camera
    // or id contain the key (case-sensitive); an empty key keeps them all.
    // `any` tells whether there is any row at all, filtered or not.
    std::vector<UnderwayTaskEntry> shown(const QString& key, bool* any = nullptr) const;
    // Whether some local job is still waiting, packing or uploading.
    bool containsUploadTask() const;

    // The lock, for a caller that must do more under it (a submission
    // queues its job while holding it, so that no report overtakes the row).
    std::mutex& mutex() const { return dataMutex; }
    void addUploadLocked(const transmit::UploadEntry& job);

private:
    mutable std::mutex dataMutex;
    std::vector<UnderwayTaskEntry> tasks;
    std::vector<UnderwayTaskEntry> uploads;
};
