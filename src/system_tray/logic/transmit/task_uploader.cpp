/*
 * Uploads one scene archive and reports it to the service. exec() measures and hashes the archive,
 * trades that for a task id and storage credentials, runs the uploader, tells the service the
 * upload is complete and then removes the job folder. The entry's state goes to 4 while this runs
 * and ends at 6 when the service accepts the task, or at 5 on failure. Cancellation is checked
 * between the steps, because kill() can only stop an uploader that has already been stored.
 */
#include "task_uploader.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "scene_dir_guard.h"
#include "session.h"
#include "settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <glog/logging.h>

namespace {

const std::string ErrorMessagePrefix
    = "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】，重启电脑上传；\n"
      "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间再做上传；\n"
      "3、建议关闭翻墙软件上传；\n4、可直接联系客服协助处理；";

} // namespace

TaskUploader::TaskUploader(transmit::UploadEntry entry)
    : UploadJobTask(std::move(entry))
{
}

TaskUploader::~TaskUploader()
{
    // The runner lives until the task itself is destroyed, not just until exec() ends, so a kill()
    // that comes late still finds a valid pointer.
    delete uploader.load();
}

bool TaskUploader::getUploadConfig(QString& taskId, OssUploader::OssEntry& settings, QString& error) const
{
    const QString zipPath = QString::fromStdString(entry.zipPath);
    // The archive is read and uploaded through this path, while the error messages name the
    // entry's own zipPath.
    const QString archive = runnerPath(entry.zipPath);
    Session::GetUploadConfigInput input;
    input.maxName = QString::fromStdString(entry.maxName);
    input.maxFileSize = entry.maxFileSize;
    if (archive.isEmpty() || !Filepath::fileSize(input.zipSize, archive)) {
        error = QStringLiteral("获取文件大小失败，请检查文件是否存在，或联系客服处理: %1").arg(zipPath);
        return false;
    }
    if (!Filepath::fileMd5(input.zipMD5, archive)) {
        error = QStringLiteral("文件MD5计算失败，请检查文件是否存在，或联系客服处理:  %1").arg(zipPath);
        return false;
    }
    // The key follows from user and content: user 42 with an archive of MD5 ab12 gets
    // upload/42/ab12.zip, so the same bytes sent again by that user get the same key.
    input.resourceKey = QStringLiteral("upload/%1/%2.zip").arg(Session::instance()->getUserId()).arg(input.zipMD5);
    input.renderConfig = QString::fromStdString(entry.renderConfig);
    input.targetMaxVersion = QString::fromStdString(entry.targetMaxVersion);

    const Session::GetUploadConfigOutput output = Session::instance()->getUploadConfig(input);
    if (!output.ok) {
        error = output.errorMessage;
        return false;
    }
    taskId = output.taskId;
    // Recorded as soon as the task id is known, before any byte is uploaded, so the record stays
    // even when the upload then fails.
    rememberSavedDir(taskId);
    settings = OssUploader::OssEntry { output.accessKeyId, output.accessKeySecret, output.bucket, output.endpoint,
        output.region, input.resourceKey, archive };
    return true;
}

// The service hands the folder back with the finished task; only what this
// client handed over is later taken as the task's own folder.
void TaskUploader::rememberSavedDir(const QString& taskId) const
{
    // A config that does not parse yields an empty object and so an empty folder, and nothing is
    // recorded.
    const QJsonDocument config = QJsonDocument::fromJson(QByteArray::fromStdString(entry.renderConfig));
    const QString folder = config.object().value(QStringLiteral("SavePath")).toString();
    if (!folder.isEmpty())
        Settings::instance()->addTaskSavedDir(taskId, folder);
}

void TaskUploader::exec()
{
    if (isCanceled())
        return;
    entry.progress = 0;
    entry.speed.clear();
    entry.state = 4;
    callProgressCallback();

    QString taskId;
    OssUploader::OssEntry settings;
    QString error;
    if (!getUploadConfig(taskId, settings, error)) {
        entry.state = 5;
        entry.errorMessage = error.toStdString();
        callProgressCallback();
        return;
    }
    if (isCanceled())
        return;

    auto* runner = new OssUploader(settings);
    runner->progressCallback = [this](int percent, const std::string& speed) {
        if (canceledQuietly())
            return;
        entry.progress = percent;
        entry.state = 4;
        entry.speed = speed;
        callProgressCallback();
    };
    uploader = runner;
    // A cancel that came before the runner was stored had none to end.
    if (isCanceled())
        return;
    const bool ok = runner->exec();
    entry.progress = 100;
    entry.speed.clear();
    // Cancelled or failed, exec() returns before removeJobFolder(), so the archive stays on disk.
    if (isCanceled())
        return;
    if (!ok) {
        fail(5, ErrorMessagePrefix, runner->getErrorMessage());
        return;
    }

    QString reportError;
    const bool accepted = Session::instance()->notifyLbsTaskUploadSuccess(taskId, reportError);
    entry.state = accepted ? 6 : 5;
    entry.errorMessage = reportError.toStdString();
    callProgressCallback();
    // The scene copy goes whatever the service answered: a refused task is
    // submitted again from 3ds Max, which makes a new copy.
    removeJobFolder();
}

void TaskUploader::removeJobFolder() const
{
    QString folder = Filepath::dir(QString::fromStdString(entry.zipPath));
    bool removed = false;
    // A held scene folder is removed through its own handle. Without one, a render job's folder is
    // left alone, and another job's folder goes by path only if SceneDirGuard allows it.
    if (sceneFolder) {
        folder = sceneFolder->path();
        removed = sceneFolder->removeTree();
    } else if (isRenderJob() || !SceneDirGuard::isDeletable(folder)) {
        return;
    } else {
        removed = Filepath::remove(folder);
    }
    LOG(WARNING) << "任务上传完成, 删掉缓存文件夹: " << folder.toStdString() << " " << removed;
}

void TaskUploader::kill()
{
    // The mark must come before the lookup. exec() stores the runner and then checks the mark, so
    // either this call finds the runner or exec() sees the cancel.
    markCanceled();
    if (OssUploader* runner = uploader.load())
        runner->kill();
}
