/*
 * Holds finished tasks in a map that merge() rebuilds from the service's list and the other
 * methods read or change under the same mutex. Readers get copies, so rows already handed out
 * don't follow later updates. The mutex is not recursive: callbacks run by merge() and update()
 * must not call back into the store.
 */
#include "completed_task_store.h"

#include "task_states.h"

#include <algorithm>

void CompletedTaskStore::merge(const std::map<std::string, TaskEntry>& finished, const Downloads& downloads)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    std::map<std::string, CompletedTaskEntry> merged;
    for (const auto& item : finished) {
        CompletedTaskEntry entry;
        const auto known = tasks.find(item.first);
        if (known != tasks.end())
            entry = known->second;
        const TaskEntry& task = item.second;
        // A result already in a folder wins, so it is not queued again. If start refuses, the
        // entry keeps its earlier stage and progress.
        if (downloads.downloaded && downloads.downloaded(item.first)) {
            entry.downloadStage = 2;
            entry.progress.state = 6;
        } else if (downloads.autoDownload && !TaskStates::hasNoResult(task) && downloads.start
            && downloads.start(task)) {
            entry.progress.state = 0;
            entry.downloadStage = 1;
        }
        // Only the service's data is replaced; a known entry's check mark survives.
        entry.task = task;
        merged.emplace(item.first, std::move(entry));
    }
    // Tasks missing from finished were never copied to merged, so they drop out here.
    tasks.swap(merged);
}

std::vector<CompletedTaskEntry> CompletedTaskStore::shown(const QString& key, bool* any) const
{
    std::vector<CompletedTaskEntry> rows;
    const std::string text = key.toStdString();
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        // Taken before filtering, so a caller can tell an empty store from a search without
        // matches.
        if (any)
            *any = !tasks.empty();
        for (const auto& item : tasks) {
            if (TaskStates::matchesSearch(item.second.task, text))
                rows.push_back(item.second);
        }
    }
    // Sorts the copies, so the lock is already released.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool CompletedTaskStore::contains(const std::string& taskId) const
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return tasks.count(taskId) > 0;
}

bool CompletedTaskStore::update(const std::string& taskId, const std::function<void(CompletedTaskEntry&)>& change)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const auto entry = tasks.find(taskId);
    if (entry == tasks.end())
        return false;
    change(entry->second);
    return true;
}

void CompletedTaskStore::setChecked(const QStringList& taskIds, bool checked)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    for (auto& item : tasks)
        if (taskIds.contains(QString::fromStdString(item.first)))
            item.second.checked = checked;
}

void CompletedTaskStore::uncheckAll()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    for (auto& item : tasks)
        item.second.checked = false;
}
