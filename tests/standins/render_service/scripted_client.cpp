/*
 * Plays a client's whole round against the service: pack and upload a scene, follow its task,
 * fetch the result. submit() yields the task id that follow() polls for, while service calls go
 * through the shared StubClient and file transfer uses OssUploader and UrlDownloader. follow()
 * maintains a snapshot of the account by merging each answer into it, and that snapshot lasts
 * until the session key changes.
 */
#include "scripted_client.h"

#include "oss_uploader.h"
#include "url_downloader.h"
#include "zipper.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Failure and cancellation count as finished too, so follow() does not wait out its timeout on
// them.
bool isFinished(int state)
{
    return state == protocol::TaskState_RenderFailed || state == protocol::TaskState_ResultUploadFailed
        || state == protocol::TaskState_ResultUploadSucceed || state == protocol::TaskState_RetryMaxFailed
        || state == protocol::TaskState_UserCanceled;
}

} // namespace

ScriptedClient::ScriptedClient(StubClient& stubs)
    : _stubs(stubs)
{
}

bool ScriptedClient::submit(const StubClient::Login& login, const QString& sceneDir, const std::string& renderConfig,
    Submission& submission, QString& error)
{
    const QString archive = sceneDir + ".7z";
    Zipper packer(archive, sceneDir + "/*");
    if (!packer.compress()) {
        error = "packing failed: " + QString::fromStdString(packer.getErrorMessage());
        return false;
    }
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // The object's name derives from the archive's content, so the hash is taken after packing.
    // The key ends in ".zip" although the local file is a ".7z".
    const QByteArray md5 = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
    submission.resourceKey = "upload/" + std::to_string(login.userId) + "/" + md5.toStdString() + ".zip";

    grpc::Status status;
    submission.config = _stubs.uploadConfig(login, renderConfig, submission.resourceKey, &status, file.size());
    // Two separate failures: the call may not get through, or the service may answer with a code
    // other than 1.
    if (!status.ok() || submission.config.basicresponse().code() != 1) {
        error = "upload configuration refused: " + QString::fromStdString(submission.config.errreason());
        return false;
    }
    const auto& config = submission.config;
    OssUploader uploader({ QString::fromStdString(config.ossak()), QString::fromStdString(config.osssk()),
        QString::fromStdString(config.ossbucket()), QString::fromStdString(config.ossendpoint()),
        QString::fromStdString(config.region()), QString::fromStdString(submission.resourceKey), archive });
    if (!uploader.exec()) {
        error = "upload failed: " + QString::fromStdString(uploader.getErrorMessage());
        return false;
    }
    // Reported only after the upload has succeeded; the task id is handed out once the report is
    // accepted.
    const auto report = _stubs.report(login, config.taskid());
    if (report.basicresponse().code() != 1) {
        error = "upload report refused: " + QString::fromStdString(report.basicresponse().msg());
        return false;
    }
    submission.taskId = config.taskid();
    return true;
}

// Applies only the parts marked dirty. With needcover the task part replaces the old one, so tasks
// absent from it disappear; otherwise its entries are added or updated and the rest stay.
void ScriptedClient::merge(const protocol::Asset& changes)
{
    if (!changes.isdirty())
        return;
    if (changes.basicasset().isdirty())
        *_asset.mutable_basicasset() = changes.basicasset();
    if (changes.taskasset().isdirty()) {
        if (changes.taskasset().needcover())
            _asset.mutable_taskasset()->CopyFrom(changes.taskasset());
        else
            _asset.mutable_taskasset()->MergeFrom(changes.taskasset());
    }
}

std::vector<int> ScriptedClient::follow(const StubClient::Login& login, const std::string& taskId, int timeoutMs)
{
    // The snapshot starts from the login's and is kept across calls, as the client keeps it.
    if (_sessionKey != login.sessionKey) {
        _sessionKey = login.sessionKey;
        _asset = login.asset;
    }
    std::vector<int> states;
    QElapsedTimer timer;
    timer.start();
    // A refused poll or the timeout ends the loop as well, and the states seen so far are
    // returned.
    while (timer.elapsed() < timeoutMs) {
        const protocol::AssetSyncResponse answer = _stubs.poll(login.sessionKey);
        if (answer.basic().code() != 1)
            break;
        merge(answer.asset());
        const auto& tasks = _asset.taskasset().taskentity();
        const auto task = tasks.find(taskId);
        // Records changes only: polls that see 1, 1, 2, 2 give the list 1, 2. A state that comes
        // and goes between two polls is not recorded.
        if (task != tasks.end() && (states.empty() || states.back() != task->second.taskstate()))
            states.push_back(task->second.taskstate());
        if (!states.empty() && isFinished(states.back()))
            break;
        QThread::msleep(50);
    }
    return states;
}

// Lists just the files at the top level of the unpacked result, sorted by name.
bool ScriptedClient::fetchResult(const std::string& url, const QString& dir, QStringList& files, QString& error)
{
    const QString archive = dir + "/result";
    UrlDownloader downloader(url, archive.toStdString());
    if (!downloader.exec()) {
        error = "download failed: " + QString::fromStdString(downloader.getErrorMessage());
        return false;
    }
    const QString target = dir + "/unpacked";
    Zipper unpacker(archive, target);
    if (!unpacker.uncompress()) {
        error = "unpacking failed: " + QString::fromStdString(unpacker.getErrorMessage());
        return false;
    }
    files = QDir(target).entryList(QDir::Files, QDir::Name);
    return true;
}
