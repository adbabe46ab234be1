#pragma once

#include "download_job_task.h"

#include <atomic>

class TaskQueue;
class UrlDownloader;

// Downloads a finished task's result archive to zipPath and, when that
// succeeds, hands the task to the unpack queue as a TaskUnzip, with what
// the download program said it wrote.
class TaskDownloader : public transmit::DownloadJobTask
{
public:
    // The client's two queues, made before main() on the process pool.
    static TaskQueue* DownloadQueue;
    static TaskQueue* UnzipQueue;

    explicit TaskDownloader(std::string taskId);
    ~TaskDownloader() override;

    void exec() override;
    void kill() override;

    std::string url; // the result archive's address, as the service gave it
    // Where a downloaded archive is handed on; tests give a queue of their own.
    TaskQueue* unzipQueue = UnzipQueue;

private:
    void handOver(const UrlDownloader& finished);

    std::atomic<UrlDownloader*> downloader { nullptr };
};
