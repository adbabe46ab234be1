/*
 * Carries a task's result from the request to the unpacked folder. User requests through request()
 * and automatic ones through autoDownload() meet in downloadTask(), which queues a TaskDownloader.
 * Its progress callback leads back to taskDownloadProgress(), which records failures, updates the
 * store and refreshes the page. One mutex guards both the failure records and the set of tasks
 * being unpacked. request() takes that mutex inside a store update, so no method may enter the
 * store while holding it.
 */
#include "result_downloads.h"

#include "browser_link.h"
#include "completed_task_store.h"
#include "filepath.h"
#include "folder_link.h"
#include "message_dialog.h"
#include "session.h"
#include "settings.h"
#include "task_downloader.h"
#include "task_states.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <glog/logging.h>

#include <algorithm>
#include <memory>

namespace {

const char* const kArrears = "账户余额不足，充值后才能恢复下载任务功能。";

// A task the service names no result for, such as one cancelled before it
// rendered, has nothing to fetch; the download program would only fail.
bool noResultAddress(const TaskEntry& task)
{
    return task.resultUrl.empty();
}

void tellNoResult()
{
    MessageDialog::info(QStringLiteral("无法下载"), QStringLiteral("该任务没有可下载的渲染结果。"));
}

bool failedState(int state)
{
    // State 2 is a failed download and 5 a failed unpacking, as the titles in
    // showTaskErrorMessage() show.
    return state == 2 || state == 5;
}

} // namespace

ResultDownloads::ResultDownloads(CompletedTaskStore& store, std::function<void()> refresh, QObject* context)
    : downloadQueue(TaskDownloader::DownloadQueue)
    , unzipQueue(TaskDownloader::UnzipQueue)
    , store(store)
    , refresh(std::move(refresh))
    , context(context)
{
}

// The folder that the service names for a task is outside input: results go
// only where this client itself said they should.
QString ResultDownloads::saveFolder(const TaskEntry& task)
{
    Settings* settings = Settings::instance();
    QString savedDir;
    // The order matters: getTaskSavedDir() fills savedDir before the path tests read it. A
    // relative path, or a folder that no longer exists, falls back to the default save path.
    if (settings->getSavePathMode() == params::SavePathMode_TaskSavedDir
        && settings->getTaskSavedDir(QString::fromStdString(task.taskId), savedDir)
        && QDir::isAbsolutePath(savedDir) && QFileInfo(savedDir).isDir())
        return savedDir;
    return settings->getDefaultSavePath();
}

bool ResultDownloads::downloadTask(const TaskEntry& task, bool isFailure)
{
    // False from here means that nothing was queued, so the caller must not mark the task as
    // downloading.
    if (TaskStates::hasNoResult(task) || noResultAddress(task))
        return false;
    {
        // A second download would write the archive that is being unpacked.
        std::lock_guard<std::mutex> lock(failuresMutex);
        if (unpacking.count(task.taskId))
            return false;
    }
    auto downloader = std::make_shared<TaskDownloader>(task.taskId);
    downloader->url = task.resultUrl;
    // The archive is named after the task id, which keeps tasks with equal names apart.
    downloader->zipPath = Filepath::join({ saveFolder(task), QString::fromStdString(task.taskId) }).toStdString();
    downloader->taskName = task.taskName;
    downloader->camera = task.camera;
    downloader->unzipQueue = unzipQueue;
    downloader->progressCallback = [this, isFailure](const transmit::DownloadProgress& progress) {
        // Stores the progress first, because showTaskErrorMessage() reads the state and error text
        // back from the store. Only a retry opens a message box; other failures show in the task's
        // row alone.
        taskDownloadProgress(progress);
        if (isFailure && failedState(progress.state))
            showTaskErrorMessage(QString::fromStdString(progress.taskId));
    };
    return downloadQueue->push(downloader);
}

bool ResultDownloads::autoDownload(const TaskEntry& task)
{
    {
        std::lock_guard<std::mutex> lock(failuresMutex);
        const auto failed = failures.find(task.taskId);
        // Only automatic attempts wait for nextTry. A user's request erases the record and so
        // starts without a pause.
        if (failed != failures.end() && now() < failed->second.nextTry)
            return false;
    }
    return downloadTask(task, false);
}

std::chrono::milliseconds ResultDownloads::retryPause(int failed) const
{
    std::chrono::milliseconds pause = firstRetryPause;
    // Doubles once for each failure after the first. With a first pause of 1 minute and a limit of
    // 10, the pauses would be 1, 2, 4, 8, 10 and 10 minutes. The loop stops at the limit, so a
    // large count cannot overflow the value.
    for (int i = 1; i < failed && pause < maxRetryPause; ++i)
        pause *= 2;
    return std::min(pause, maxRetryPause);
}

CompletedTaskStore::Downloads ResultDownloads::forMerge()
{
    CompletedTaskStore::Downloads downloads;
    // The setting is read once for the whole merge, while the downloaded check asks the settings
    // again for each id.
    downloads.autoDownload = Settings::instance()->isAutoDownload();
    downloads.downloaded
        = [](const std::string& id) { return Settings::instance()->taskIsDownloaded(QString::fromStdString(id)); };
    downloads.start = [this](const TaskEntry& task) { return autoDownload(task); };
    return downloads;
}

int ResultDownloads::failedAttempts(const QString& taskId)
{
    std::lock_guard<std::mutex> lock(failuresMutex);
    const auto failed = failures.find(taskId.toStdString());
    return failed == failures.end() ? 0 : failed->second.count;
}

void ResultDownloads::slotDownloadTask(const QString& taskId, bool isFailure)
{
    // Only this single request reports a missing result; batchDownload() ignores the answer, which
    // spares the user a box for each task.
    if (!request(taskId, isFailure))
        tellNoResult();
}

void ResultDownloads::batchDownload(const QStringList& taskIds)
{
    for (const QString& taskId : taskIds)
        request(taskId, false);
}

bool ResultDownloads::request(const QString& taskId, bool isFailure)
{
    // An existing download counts as success and nothing is queued. A retry passes this check, so
    // it can fetch a result again although it is recorded as downloaded.
    if (!isFailure && Settings::instance()->taskIsDownloaded(taskId))
        return true;
    const std::string id = taskId.toStdString();
    // Stays false for an id the store does not know, so such a request ends without a message.
    bool noResult = false;
    store.update(id, [&](CompletedTaskEntry& entry) {
        noResult = noResultAddress(entry.task);
        {
            std::lock_guard<std::mutex> lock(failuresMutex);
            // Drops the count as well as the pause: if this attempt fails, the next pause is the
            // shortest one again.
            failures.erase(id);
        }
        if (downloadTask(entry.task, isFailure)) {
            // Set only when the download was queued. State 0 replaces that of an earlier attempt,
            // so the row does not go on showing an old failure.
            entry.downloadStage = 1;
            entry.progress.state = 0;
        }
    });
    refresh();
    return !noResult;
}

void ResultDownloads::taskDownloadProgress(const transmit::DownloadProgress& progress)
{
    {
        std::lock_guard<std::mutex> lock(failuresMutex);
        // State 3 blocks new downloads of the task until 5 or 6 lifts the block. A path that ended
        // unpacking without either state would leave the task blocked.
        if (progress.state == 3)
            unpacking.insert(progress.taskId);
        else if (progress.state == 5 || progress.state == 6)
            unpacking.erase(progress.taskId);
        if (failedState(progress.state)) {
            // A refused archive comes again only as often as a missing one.
            Failures& failed = failures[progress.taskId];
            ++failed.count;
            // Uses the count just raised, so a third failure in a row waits four times the first
            // pause, unless the limit is lower.
            failed.nextTry = now() + retryPause(failed.count);
        } else if (progress.state == 6) {
            failures.erase(progress.taskId);
        }
    }
    const bool known = store.update(progress.taskId, [&progress](CompletedTaskEntry& entry) {
        entry.progress = progress;
        // After a failure the stage stays 1, which is what makes the row show the retry button.
        if (progress.state == 6)
            entry.downloadStage = 2;
    });
    // The task may have left the store while its download ran; then there is nothing to redraw.
    if (known)
        refresh();
}

void ResultDownloads::showTaskErrorMessage(const QString& taskId)
{
    CompletedTaskEntry copy;
    // Copies the whole entry, so the box can be shown after the update has ended and does not
    // depend on later changes.
    if (!store.update(taskId.toStdString(), [&copy](CompletedTaskEntry& entry) { copy = entry; }))
        return;
    if (copy.downloadStage != 1)
        return;
    // Progress may arrive on another thread; the timer runs the box in the thread of the context
    // object.
    QTimer::singleShot(0, context, [copy] {
        MessageDialog::error(copy.progress.state == 2 ? QStringLiteral("下载失败") : QStringLiteral("解压缩失败"),
            QString::fromStdString(copy.progress.errorMessage));
    });
}

void ResultDownloads::openResultDir(const QString& taskId)
{
    QString folder;
    // Only a folder that is there is handed to the desktop: a stored path
    // that now names a file or nothing is offered for download again.
    if (Settings::instance()->getDownloadRecord(taskId, folder) && QFileInfo(folder).isDir()) {
        // The result is there; the desktop has no program to show it, which
        // another download would not change.
        FolderLink::openExisting(folder, context);
        return;
    }
    // The retry flag is needed here: the task may still be recorded as downloaded although its
    // folder is gone, and a plain request would then do nothing.
    if (MessageDialog::warning(QStringLiteral("打开文件夹失败"),
            QStringLiteral("任务结果还没有下载或已做手动清理，请重新下载渲染结果。"), nullptr, QStringLiteral("重新下载")))
        slotDownloadTask(taskId, true);
}

void ResultDownloads::downloadResultWithBrowser(const QString& taskId)
{
    if (Session::instance()->isArrears()) {
        MessageDialog::error(QStringLiteral("跳转失败"), QString::fromUtf8(kArrears));
        return;
    }
    QString url;
    // update() serves only to read the address; the entry is left unchanged. A task that is no
    // longer in the store ends the call silently.
    if (!store.update(taskId.toStdString(),
            [&url](CompletedTaskEntry& entry) { url = QString::fromStdString(entry.task.resultUrl); }))
        return;
    if (url.isEmpty()) {
        tellNoResult();
        return;
    }
    BrowserLink::open(url, context);
}

void ResultDownloads::downloadSourceFile(const QString& taskId)
{
    // Checked before the address is requested. That address comes from the session by task id, so
    // the store is not consulted.
    if (Session::instance()->isArrears()) {
        MessageDialog::error(QStringLiteral("下载失败"), QString::fromUtf8(kArrears));
        return;
    }
    // A box of its own, over whichever window is in front: no view needs to
    // outlive the opener.
    BrowserLink::open(Session::instance()->getSourceFileDownloadUrl(taskId), QCoreApplication::instance());
}
