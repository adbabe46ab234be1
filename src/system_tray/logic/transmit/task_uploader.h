#pragma once

#include "oss_uploader.h"
#include "upload_job_task.h"

#include <QString>

#include <atomic>

// Uploads a packed job: asks the session for the task id and the storage
// settings (and records the folder the job's render configuration names for
// the results, "SavePath", under that id), runs the upload program, reports the finished upload to the
// service and then deletes the job's folder.
class TaskUploader : public transmit::UploadJobTask
{
public:
    explicit TaskUploader(transmit::UploadEntry entry);
    ~TaskUploader() override;

    void exec() override;
    void kill() override;

    // The service's task id and the settings of this job's upload, or the
    // user-facing reason why there are none. Blocks while the session retries.
    bool getUploadConfig(QString& taskId, OssUploader::OssEntry& settings, QString& error) const;

private:
    void rememberSavedDir(const QString& taskId) const;
    void removeJobFolder() const;

    std::atomic<OssUploader*> uploader { nullptr };
};
