#pragma once

#include "common.h"
#include "completed_task_store.h"
#include "task_entry.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

class QObject;
class TaskQueue;

// The completed view's result download: queues a finished task's download
// (its unpack follows in the pipeline), keeps each report in the task's entry,
// reports failures of a download the user asked for, opens the result folder
// and the browser downloads.
//
// A result that keeps failing is not fetched again at every poll: after
// kAutoAttempts failed automatic attempts it waits until the user asks again.
class ResultDownloads
{
public:
    static constexpr int kAutoAttempts = 3;

    // refresh posts a rebuild of the view; context is the view, on whose thread
    // message boxes are shown.
    ResultDownloads(CompletedTaskStore& store, std::function<void()> refresh, QObject* context);

    // The queues the downloads go to; tests give queues of their own.
    TaskQueue* downloadQueue;
    TaskQueue* unzipQueue;

    // Queues the task's download; false when its state has no result, it is
    // queued or being unpacked already. isFailure: a failure shows a box.
    bool downloadTask(const TaskEntry& task, bool isFailure);
    // The merge's automatic download: downloadTask unless the task's result
    // failed too often already.
    bool autoDownload(const TaskEntry& task);
    // What a poll's merge needs: the user's automatic-download setting, the
    // download records and autoDownload.
    CompletedTaskStore::Downloads forMerge();
    // The user asks: once more even after failures; isFailure also again when
    // the result is there already.
    void slotDownloadTask(const QString& taskId, bool isFailure);
    void taskDownloadProgress(const transmit::DownloadProgress& progress);
    void showTaskErrorMessage(const QString& taskId);

    void openResultDir(const QString& taskId);
    void downloadResultWithBrowser(const QString& taskId);
    static void downloadSourceFile(const QString& taskId);

    // Failed attempts since the last success or request of the user.
    int failedAttempts(const QString& taskId);

    // The folder and archive path of a task's result.
    static QString saveFolder(const TaskEntry& task);

private:
    CompletedTaskStore& store;
    std::function<void()> refresh;
    QObject* context;

    std::mutex failuresMutex; // taken after the store's lock, never before
    std::map<std::string, int> failures; // failed attempts since the last success or request
    std::set<std::string> unpacking; // archives handed to the unpack queue
};
