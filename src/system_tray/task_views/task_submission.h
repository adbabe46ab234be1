#pragma once

#include "upload_job_task.h"

#include <QString>

#include <memory>
#include <string>

class TaskQueue;

// How new work becomes a pack-and-upload job: a scene that the 3ds Max
// plug-in hands over, or one model file to convert. No widgets: the
// under-way view and the console driver both use it.
class TaskSubmission
{
public:
    TaskSubmission() = delete;

    // The job of a scene collected by the plug-in in tmpDir: the whole folder
    // is packed into "<tmpDir>/<id>.zip".
    static transmit::UploadEntry renderJob(
        const QString& cgFileName, const QString& tmpDir, const QString& renderConfig);
    // The job of one model file: only that file is packed, into a folder of
    // its own under the user's private temporary folder, "vantrel_" and 8
    // digits of the id.
    static transmit::UploadEntry modelConvertJob(const QString& modelFile, const QString& targetVer);
    // The "Name" of every element of "Cameras", joined with ","; a missing or
    // malformed part reads as empty.
    static std::string cameraNames(const QString& renderConfig);

    // Queues the job's pack task, which hands the upload on to uploadQueue;
    // both report through progress on their worker threads. A render job
    // holds its scene folder from here on (SceneDirGuard::claim).
    static void queue(const transmit::UploadEntry& job, const transmit::UploadJobTask::ProgressCallback& progress,
        TaskQueue* zipQueue, TaskQueue* uploadQueue);
};
