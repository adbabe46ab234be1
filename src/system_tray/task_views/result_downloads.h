#pragma once

#include "common.h"
#include "completed_task_store.h"
#include "task_entry.h"

#include <QString>
#include <QStringList>

#include <chrono>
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
// A result that is not there yet usually arrives, so a failed download or
// unpacking is tried again by the merges, but not at every poll: after each
// failed try the next waits longer, from the poll interval doubling up to a
// cap, which also bounds how often an archive the unpacker refuses is fetched
// again; the pauses start afresh with the process. The user's request goes at
// once.
class ResultDownloads
{
public:
    using Clock = std::chrono::steady_clock;

    // refresh posts a rebuild of the view; context is the view, on whose thread
    // message boxes are shown.
    ResultDownloads(CompletedTaskStore& store, std::function<void()> refresh, QObject* context);

    // The queues the downloads go to; tests give queues of their own.
    TaskQueue* downloadQueue;
    TaskQueue* unzipQueue;
    // The pause after the first failed automatic try, and the longest pause;
    // tests shorten them or drive the clock.
    std::chrono::milliseconds firstRetryPause { std::chrono::seconds(5) };
    std::chrono::milliseconds maxRetryPause { std::chrono::minutes(10) };
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // Queues the task's download; false when it has no result (its state, or
    // no address), it is queued or being unpacked already. isFailure: a
    // failure shows a box.
    bool downloadTask(const TaskEntry& task, bool isFailure);
    // The merge's automatic download: downloadTask unless the task's last
    // failed try is more recent than its pause.
    bool autoDownload(const TaskEntry& task);
    // What a poll's merge needs: the user's automatic-download setting, the
    // download records and autoDownload.
    CompletedTaskStore::Downloads forMerge();
    // The user asks: at once, also during a pause; isFailure also again when
    // the result is there already. A task without a result says so.
    void slotDownloadTask(const QString& taskId, bool isFailure);
    // The user asks for the checked tasks: those without a result are left out.
    void batchDownload(const QStringList& taskIds);
    void taskDownloadProgress(const transmit::DownloadProgress& progress);
    void showTaskErrorMessage(const QString& taskId);

    void openResultDir(const QString& taskId);
    void downloadResultWithBrowser(const QString& taskId);
    static void downloadSourceFile(const QString& taskId);

    // Failed tries since the last success or request of the user.
    int failedAttempts(const QString& taskId);
    // The pause after the given number of failed tries.
    std::chrono::milliseconds retryPause(int failed) const;

    // The folder of a task's result archive: with save-path mode 1 the
    // folder this client handed over when it submitted the task, while that
    // is a folder; the default save folder otherwise.
    static QString saveFolder(const TaskEntry& task);

private:
    // Queues the download unless it is there already; false when the task
    // has no result to download.
    bool request(const QString& taskId, bool isFailure);

    CompletedTaskStore& store;
    std::function<void()> refresh;
    QObject* context;

    struct Failures
    {
        int count = 0;
        Clock::time_point nextTry;
    };

    std::mutex failuresMutex; // taken after the store's lock, never before
    std::map<std::string, Failures> failures; // failed tries since the last success or request
    std::set<std::string> unpacking; // archives handed to the unpack queue
};
