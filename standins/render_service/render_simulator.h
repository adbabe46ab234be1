#pragma once

#include "task_book.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace render_standin {

class AccountRegistry;
class ObjectStorageClient;
class ResultArchiveMaker;
class TaskBook;
struct StandinConfig;

// The render farm: every step it moves the reported tasks on, charges the
// accounts for the rendering, and packs and stores the results of the tasks
// that finished rendering.
class RenderSimulator
{
public:
    RenderSimulator(const StandinConfig& config, TaskBook& tasks, AccountRegistry& accounts,
        const ObjectStorageClient& storage, const ResultArchiveMaker& archiver);
    ~RenderSimulator();

    void start();
    void stop();
    // One step at once, on the calling thread. Results rendered in one step
    // are packed and stored in the next, so that a poll can see them uploading.
    void step();

private:
    void run();
    void storeResult(const ResultJob& job);

    const StandinConfig& _config;
    TaskBook& _tasks;
    AccountRegistry& _accounts;
    const ObjectStorageClient& _storage;
    const ResultArchiveMaker& _archiver;
    std::mutex _stepMutex;
    std::vector<ResultJob> _rendered;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace render_standin
