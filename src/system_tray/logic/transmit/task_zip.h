#pragma once

#include "upload_job_task.h"

#include <atomic>

class TaskQueue;
class Zipper;

// Packs a job's source files into its archive and, when that succeeds, hands
// the job to the upload queue as a TaskUploader.
//
// To cancel a job, cancel its id on ZipQueue first and on UploadQueue second.
class TaskZip : public transmit::UploadJobTask
{
public:
    // The client's two queues, made before main() on the process pool.
    static TaskQueue* ZipQueue;
    static TaskQueue* UploadQueue;

    explicit TaskZip(transmit::UploadEntry entry);
    ~TaskZip() override;

    void exec() override;
    void kill() override;

    // Where a packed job is handed on; tests give a queue of their own.
    TaskQueue* uploadQueue = UploadQueue;

private:
    void handOver();

    std::atomic<Zipper*> zipper { nullptr };
};
