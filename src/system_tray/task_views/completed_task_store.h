#pragma once

#include "check_marks.h"
#include "completed_task_entry.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The completed view's entries under one lock: one per finished task, by
// task id, with its download stage, progress and check mark. Any thread.
class CompletedTaskStore : public CheckMarks
{
public:
    struct Downloads
    {
        bool autoDownload = false;
        // Whether the result already lies in a result folder.
        std::function<bool(const std::string& taskId)> downloaded;
        // Queues the task's download; false when it is refused (e.g. queued already).
        std::function<bool(const TaskEntry& task)> start;
    };

    // Takes the service's finished tasks, keeping what each known task had;
    // tasks that are gone lose their entry. Downloads start under the lock.
    void merge(const std::map<std::string, TaskEntry>& finished, const Downloads& downloads);

    // Entries whose name, camera or id contain the key (case-sensitive; an
    // empty key keeps all), most recently completed first. `any` tells
    // whether there is any entry at all.
    std::vector<CompletedTaskEntry> shown(const QString& key, bool* any = nullptr) const;

    bool contains(const std::string& taskId) const;
    // Runs `change` on the task's entry under the lock; false when there is none.
    bool update(const std::string& taskId, const std::function<void(CompletedTaskEntry&)>& change);
    void setChecked(const QStringList& taskIds, bool checked) override;
    void uncheckAll() override;

private:
    mutable std::mutex dataMutex;
    std::map<std::string, CompletedTaskEntry> tasks;
};
