#pragma once

#include "task_book.h"

#include <QString>

namespace render_standin {

class AccountRegistry;
class ObjectStorageClient;
struct StandinConfig;

struct UploadConfigAnswer
{
    int code = 0;
    QString errReason;
    QString taskId;
    QString accessKeyId;
    QString accessKeySecret;
    QString bucket;
    QString endpoint;
    QString region;
};

// The upload configuration (a new task and where to store its scene) and the
// report of a finished upload, shared by the gRPC and the HTTP form.
class UploadDesk
{
public:
    UploadDesk(
        const StandinConfig& config, AccountRegistry& accounts, TaskBook& tasks, const ObjectStorageClient& storage);

    UploadConfigAnswer issue(const QString& token, const NewTask& task);
    // 1 when the task is accepted; otherwise a refusal with msg.
    int report(int userId, const QString& token, const QString& taskId, QString& msg);

private:
    const StandinConfig& _config;
    AccountRegistry& _accounts;
    TaskBook& _tasks;
    const ObjectStorageClient& _storage;
};

} // namespace render_standin
