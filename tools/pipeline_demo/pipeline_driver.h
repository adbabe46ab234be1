#pragma once

#include "common.h"
#include "task_entry.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

class TaskQueue;

namespace protocol {
class Asset;
}

// Plays the task views' part in the transfer pipeline while there are no
// windows: a scene that the plug-in hands over becomes a pack-and-upload job
// through the client's own submission code,
// and each task of the account snapshot that finished with a result that was
// never downloaded becomes a download-and-unpack job into the save folder.
// Every report of those jobs, and every change of a task's state in the
// snapshot, goes to the sinks (on the worker or polling thread that has it).
class PipelineDriver
{
public:
    struct Queues
    {
        TaskQueue* zip;
        TaskQueue* upload;
        TaskQueue* download;
        TaskQueue* unzip;
    };
    struct Sinks
    {
        std::function<void(const transmit::UploadEntry&)> upload;
        std::function<void(const transmit::DownloadProgress&)> download;
        std::function<void(const TaskEntry&)> task;
        std::function<void(const transmit::UploadEntry&)> submitted; // a new job, before it is queued
    };

    PipelineDriver(const Queues& queues, const QString& saveDir, Sinks sinks);

    // Follows the process's logged-in session: its snapshots come here, and
    // the plug-in listener starts and hands its new tasks here. GUI thread.
    void connectToService();

    // Queues the packing of the plug-in's folder; returns the job's id.
    std::string submit(const QString& cgFileName, const QString& tmpDir, const QString& renderConfig);
    // Any thread.
    void takeSnapshot(const protocol::Asset& asset);

private:
    void startDownload(const TaskEntry& task);

    const Queues queues;
    const QString saveDir;
    const Sinks sinks;
    std::mutex mutex;
    std::map<std::string, int> lastStates;
    std::set<std::string> downloads;
};
