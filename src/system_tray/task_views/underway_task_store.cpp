/*
 * Holds two row lists behind one mutex: the service's rows, replaced as a whole by setTasks, and
 * the local submissions, which are added, updated and removed one by one. Check marks are set on
 * the service rows only. Readers get copies made under the lock, so a row in a caller's hands may
 * be out of date by the time it is used.
 */
#include "underway_task_store.h"

#include "task_states.h"

#include <algorithm>
#include <map>

void UnderwayTaskStore::setTasks(const std::vector<UnderwayTaskEntry>& rows)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    // Rows of one task share an id, so the map keeps one mark per id, that of the last row. An id
    // absent from the old rows comes out unchecked, whatever the incoming row says.
    std::map<std::string, bool> marks;
    for (const UnderwayTaskEntry& row : tasks)
        marks[row.task.taskId] = row.checked;
    tasks = rows;
    for (UnderwayTaskEntry& row : tasks) {
        const auto mark = marks.find(row.task.taskId);
        row.checked = mark != marks.end() && mark->second;
    }
    std::sort(tasks.begin(), tasks.end());
}

void UnderwayTaskStore::addUpload(const transmit::UploadEntry& job)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    addUploadLocked(job);
}

void UnderwayTaskStore::addUploadLocked(const transmit::UploadEntry& job)
{
    uploads.insert(uploads.begin(), UnderwayTaskEntry::fromUpload(job));
}

bool UnderwayTaskStore::applyProgress(const transmit::UploadEntry& job)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const auto row = std::find_if(
        uploads.begin(), uploads.end(), [&job](const UnderwayTaskEntry& entry) { return entry.upload.id == job.id; });
    if (row == uploads.end())
        return false;
    row->upload = job;
    if (job.state == 6) {
        // std::remove moves elements while it compares, so the value to match must be a copy, not
        // a reference into the vector.
        const UnderwayTaskEntry done = *row;
        uploads.erase(std::remove(uploads.begin(), uploads.end(), done), uploads.end());
    }
    return true;
}

void UnderwayTaskStore::removeUpload(const std::string& taskId)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    // Only the id is filled in, so this relies on entry equality being decided by the task id.
    UnderwayTaskEntry gone;
    gone.task.taskId = taskId;
    uploads.erase(std::remove(uploads.begin(), uploads.end(), gone), uploads.end());
}

UnderwayTaskEntry UnderwayTaskStore::find(const std::string& taskId) const
{
    std::lock_guard<std::mutex> lock(dataMutex);
    for (const auto* rows : { &uploads, &tasks }) {
        for (const UnderwayTaskEntry& row : *rows)
            if (row.task.taskId == taskId)
                return row;
    }
    return UnderwayTaskEntry();
}

bool UnderwayTaskStore::hasServiceTask(const std::string& taskId) const
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return std::any_of(
        tasks.begin(), tasks.end(), [&taskId](const UnderwayTaskEntry& row) { return row.task.taskId == taskId; });
}

void UnderwayTaskStore::setChecked(const QStringList& taskIds, bool checked)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    for (UnderwayTaskEntry& row : tasks)
        if (taskIds.contains(QString::fromStdString(row.task.taskId)))
            row.checked = checked;
}

void UnderwayTaskStore::uncheckAll()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    for (UnderwayTaskEntry& row : tasks)
        row.checked = false;
}

std::vector<UnderwayTaskEntry> UnderwayTaskStore::shown(const QString& key, bool* any) const
{
    std::lock_guard<std::mutex> lock(dataMutex);
    // Taken before the search: with no uploads and 3 service rows, a key that matches none gives
    // an empty result but any is true.
    if (any)
        *any = !tasks.empty() || !uploads.empty();
    std::vector<UnderwayTaskEntry> rows = uploads;
    rows.reserve(uploads.size() + tasks.size());
    const std::string text = key.toStdString();
    for (const UnderwayTaskEntry& row : tasks)
        if (TaskStates::matchesSearch(row.task, text))
            rows.push_back(row);
    return rows;
}

bool UnderwayTaskStore::containsUploadTask() const
{
    std::lock_guard<std::mutex> lock(dataMutex);
    // applyProgress erases a row at state 6, so the rows left here have either failed or are still
    // under way.
    return std::any_of(uploads.begin(), uploads.end(),
        [](const UnderwayTaskEntry& row) { return !row.upload.statusDisplayEntry().failed; });
}
