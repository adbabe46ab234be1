/*
 * Feeds two flows into the transfer queues. A scene from the plug-in passes through submit, which
 * builds the job, reports it and hands it to the zip and upload queues. An account snapshot passes
 * through takeSnapshot, which compares it with the states remembered from earlier ones, reports
 * the differences and calls startDownload for newly available results. The remembered states and
 * the set of task ids already considered for download are shared between snapshots and guarded by
 * the mutex.
 */
#include "pipeline_driver.h"

#include "filepath.h"
#include "plugin_manager.h"
#include "protocol.pb.h"
#include "session.h"
#include "settings.h"
#include "task_downloader.h"
#include "task_queue.h"
#include "task_submission.h"

namespace {

// One row per task, from its first sub-task, as the views show it.
TaskEntry taskEntryOf(const std::string& taskId, const protocol::TaskAssetEntity& task)
{
    TaskEntry entry;
    entry.taskId = taskId;
    entry.taskName = task.taskname();
    entry.renderType = task.rendertype();
    entry.state = task.taskstate();
    entry.stopByArrearage = task.stopbyarrearage();
    entry.timeExtraLong = task.tasktimeextralong();
    // Without a sub-task, the camera and result address keep their initial values.
    if (!task.subtask().empty()) {
        const protocol::SubTaskEntity& camera = task.subtask().begin()->second;
        entry.camera = camera.camera();
        entry.resultUrl = camera.newresulturl();
    }
    return entry;
}

} // namespace

PipelineDriver::PipelineDriver(const Queues& queues, const QString& saveDir, Sinks sinks)
    : queues(queues)
    , saveDir(saveDir)
    , sinks(std::move(sinks))
{
}

void PipelineDriver::connectToService()
{
    Session* session = Session::instance();
    // The callback is in place before getAsset asks for data, so the first snapshot cannot be
    // missed. It captures this, as does the plug-in connection below, so the driver must outlive
    // their use.
    session->setSyncAssetCallback([this](const protocol::Asset& asset) { takeSnapshot(asset); });
    session->getAsset();

    PluginManager::setAccountSource(PluginManager::AccountSource::of(session));
    QObject::connect(PluginManager::instance(), &PluginManager::sglNewTask,
        [this](const QString& cgFileName, const QString& tmpDir, const QString& renderConfig) {
            submit(cgFileName, tmpDir, renderConfig);
        });
    // Started last, once the account source and the handler for new tasks are set.
    PluginManager::instance()->startPluginListener();
}

std::string PipelineDriver::submit(const QString& cgFileName, const QString& tmpDir, const QString& renderConfig)
{
    const transmit::UploadEntry entry = TaskSubmission::renderJob(cgFileName, tmpDir, renderConfig);
    if (sinks.submitted)
        sinks.submitted(entry);
    TaskSubmission::queue(entry, sinks.upload, queues.zip, queues.upload);
    return entry.id;
}

void PipelineDriver::takeSnapshot(const protocol::Asset& asset)
{
    std::vector<TaskEntry> changed;
    std::vector<TaskEntry> finished;
    {
        // The lock covers only the comparison; sinks and queues are called after its release, so a
        // slow sink does not block another snapshot here.
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& item : asset.taskasset().taskentity()) {
            const TaskEntry entry = taskEntryOf(item.first, item.second);
            const auto last = lastStates.find(entry.taskId);
            if (last == lastStates.end() || last->second != entry.state)
                changed.push_back(entry);
            lastStates[entry.taskId] = entry.state;
            const bool withResult = entry.state == protocol::TaskState_ResultUploadSucceed && !entry.resultUrl.empty();
            // The id is inserted only once a result address exists: a task that succeeded with an
            // empty address stays eligible, and a later snapshot carrying the address starts the
            // download even though the state is unchanged. Further snapshots fail the insert.
            if (withResult && downloads.insert(entry.taskId).second)
                finished.push_back(entry);
        }
    }
    for (const TaskEntry& entry : changed) {
        if (sinks.task)
            sinks.task(entry);
    }
    for (const TaskEntry& entry : finished) {
        if (!Settings::instance()->taskIsDownloaded(QString::fromStdString(entry.taskId)))
            startDownload(entry);
    }
}

void PipelineDriver::startDownload(const TaskEntry& task)
{
    auto download = std::make_shared<TaskDownloader>(task.taskId);
    download->url = task.resultUrl;
    // Named by task id, since task names may repeat.
    download->zipPath = Filepath::join({ saveDir, QString::fromStdString(task.taskId) }).toStdString();
    download->taskName = task.taskName;
    download->camera = task.camera;
    download->progressCallback = sinks.download;
    download->unzipQueue = queues.unzip;
    queues.download->push(download);
}
