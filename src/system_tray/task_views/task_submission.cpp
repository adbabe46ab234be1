#include "task_submission.h"

#include "filepath.h"
#include "platform/private_folder.h"
#include "scene_dir_guard.h"
#include "task_queue.h"
#include "task_zip.h"
#include "utils.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

transmit::UploadEntry newJob(const QString& maxName, const QString& scenePath)
{
    transmit::UploadEntry job;
    job.id = Utils::createUuid().toStdString();
    job.maxName = maxName.toStdString();
    qint64 size = 0;
    if (Filepath::fileSize(size, scenePath))
        job.maxFileSize = size;
    job.submitTime = QDateTime::currentDateTime().toString("MM-dd hh:mm:ss").toStdString();
    return job;
}

} // namespace

std::string TaskSubmission::cameraNames(const QString& renderConfig)
{
    QStringList names;
    const QJsonArray cameras = QJsonDocument::fromJson(renderConfig.toUtf8()).object().value("Cameras").toArray();
    for (const QJsonValue& camera : cameras)
        names << camera.toObject().value("Name").toVariant().toString();
    return names.join(',').toStdString();
}

transmit::UploadEntry TaskSubmission::renderJob(
    const QString& cgFileName, const QString& tmpDir, const QString& renderConfig)
{
    transmit::UploadEntry job = newJob(cgFileName, Filepath::join({ tmpDir, cgFileName }));
    job.cameraNames = cameraNames(renderConfig);
    job.zipPath = Filepath::join({ tmpDir, QString::fromStdString(job.id) + ".zip" }).toStdString();
    job.sourceDir = (tmpDir + "/*").toStdString();
    job.renderConfig = renderConfig.toStdString();
    return job;
}

transmit::UploadEntry TaskSubmission::modelConvertJob(const QString& modelFile, const QString& targetVer)
{
    transmit::UploadEntry job = newJob(Filepath::base(modelFile), modelFile);
    const QString id = QString::fromStdString(job.id);
    job.cameraNames = ("模型转换至" + targetVer).toStdString();
    // The folder lies in the user's private temporary folder, where nobody
    // else can plant or read it. Without one the job has no archive path and
    // its packing fails: a shared folder would show the model to everyone.
    const QString root = PrivateFolder::tempRoot();
    if (!root.isEmpty())
        job.zipPath = Filepath::join({ root, "vantrel_" + id.left(8), id + ".zip" }).toStdString();
    job.sourceDir = modelFile.toStdString();
    job.targetMaxVersion = targetVer.toStdString();
    return job;
}

void TaskSubmission::queue(const transmit::UploadEntry& job, const transmit::UploadJobTask::ProgressCallback& progress,
    TaskQueue* zipQueue, TaskQueue* uploadQueue)
{
    auto task = std::make_shared<TaskZip>(job);
    // A render job takes over the scene folder that the listener checked; a
    // folder that fails the check leaves the job without one, and its packing
    // then fails.
    if (job.targetMaxVersion.empty()) {
        QString reason;
        task->sceneFolder = SceneDirGuard::claim(
            Filepath::dir(QString::fromStdString(job.zipPath)), QString::fromStdString(job.maxName), reason);
    }
    task->progressCallback = progress;
    task->uploadQueue = uploadQueue;
    zipQueue->push(task);
}
