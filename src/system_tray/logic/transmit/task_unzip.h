#pragma once

#include "download_job_task.h"

#include <atomic>

class Zipper;

// Unpacks a downloaded result archive into the task's result folder beside
// it, deletes the archive, records the download in the settings store and,
// when that setting is on, opens the folder.
//
// From construction until destruction the task counts as a pending unpack of
// its service task, which holds back a new download of the same archive.
class TaskUnzip : public transmit::DownloadJobTask
{
public:
    explicit TaskUnzip(std::string taskId);
    ~TaskUnzip() override;

    void exec() override;
    void kill() override;

private:
    std::atomic<Zipper*> zipper { nullptr };
};
