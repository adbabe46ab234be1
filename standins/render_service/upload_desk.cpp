/*
 * Opens an upload task and hands back its id with the storage keys and place for the file, then
 * later takes the report that the upload is done. Both calls check the token first, then what was
 * asked for, and touch the task's state last. The id given out by issue() is what report() looks
 * up, and it counts only for the user who opened it.
 */
#include "upload_desk.h"

#include "account_registry.h"
#include "object_storage_client.h"
#include "standin_config.h"

namespace render_standin {

UploadDesk::UploadDesk(
    const StandinConfig& config, AccountRegistry& accounts, TaskBook& tasks, const ObjectStorageClient& storage)
    : _config(config)
    , _accounts(accounts)
    , _tasks(tasks)
    , _storage(storage)
{
}

UploadConfigAnswer UploadDesk::issue(const QString& token, const NewTask& task)
{
    UploadConfigAnswer answer;
    if (!_accounts.tokenValid(task.userId, token)) {
        answer.code = protocol::ErrorCode_InvalidTokenError;
        answer.errReason = QString::fromUtf8("登录已失效，请重新登录");
        return answer;
    }
    if (task.maxName.isEmpty() || task.resourceKey.isEmpty()) {
        answer.code = protocol::ErrorCode_ParameterError;
        answer.errReason = QString::fromUtf8("参数错误: 缺少场景名或资源路径");
        return answer;
    }
    answer.code = protocol::ErrorCode_Ok;
    // Opened only after both checks, so a refused request leaves no task behind.
    answer.taskId = _tasks.open(task);
    answer.accessKeyId = _config.storage.accessKeyId;
    answer.accessKeySecret = _config.storage.accessKeySecret;
    answer.bucket = _config.storage.uploadBucket;
    answer.endpoint = _config.storage.endpoint;
    answer.region = _config.storage.region;
    return answer;
}

int UploadDesk::report(int userId, const QString& token, const QString& taskId, QString& msg)
{
    if (!_accounts.tokenValid(userId, token)) {
        msg = QString::fromUtf8("登录已失效，请重新登录");
        return protocol::ErrorCode_InvalidTokenError;
    }
    const std::optional<TaskInfo> task = _tasks.find(taskId);
    // Another user's task gets the same answer as an unknown id.
    if (!task || task->userId != userId) {
        msg = QString::fromUtf8("任务不存在");
        return protocol::ErrorCode_ParameterError;
    }
    // A task already reported skips the storage check, so a repeated report goes straight to
    // accept().
    if (_config.storage.verifyUpload && _storage.enabled() && !task->reported) {
        qint64 size = -1;
        QString error;
        if (!_storage.head(_config.storage.uploadBucket, task->resourceKey, size, error)) {
            msg = QString::fromUtf8("未找到上传的文件: ") + task->resourceKey;
            return protocol::ErrorCode_FileHashError;
        }
        // A zipSize of 0 or less turns the comparison off; with 1000 announced and 900 stored, the
        // report is refused with "900 != 1000".
        if (task->zipSize > 0 && size != task->zipSize) {
            msg = QString::fromUtf8("上传的文件大小不符: %1 != %2").arg(size).arg(task->zipSize);
            return protocol::ErrorCode_FileHashError;
        }
    }
    return _tasks.accept(userId, taskId, msg);
}

} // namespace render_standin
