/*
 * Advances the tasks at a fixed pause on a thread of its own, or on the caller's thread through
 * step(). Each step takes charges and finished renderings from the task book, books the charges
 * and stores the results left over from the step before. _mutex guards the stop flag, while
 * _stepMutex keeps timed and manual steps from overlapping.
 */
#include "render_simulator.h"

#include "account_registry.h"
#include "object_storage_client.h"
#include "result_archive_maker.h"
#include "standin_config.h"
#include "task_book.h"

#include <chrono>

namespace render_standin {

RenderSimulator::RenderSimulator(const StandinConfig& config, TaskBook& tasks, AccountRegistry& accounts,
    const ObjectStorageClient& storage, const ResultArchiveMaker& archiver)
    : _config(config)
    , _tasks(tasks)
    , _accounts(accounts)
    , _storage(storage)
    , _archiver(archiver)
{
}

RenderSimulator::~RenderSimulator()
{
    stop();
}

void RenderSimulator::start()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = false;
    // A second start() while the thread exists changes nothing but the flag.
    if (!_thread.joinable())
        _thread = std::thread([this] { run(); });
}

void RenderSimulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the lock so that run() cannot miss the wake-up between testing the flag and
        // going to sleep.
        _stopping = true;
    }
    _wake.notify_all();
    // Joined without the lock, which run() needs to finish. This waits for a step in progress,
    // including its packing and upload.
    if (_thread.joinable())
        _thread.join();
}

void RenderSimulator::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_stopping) {
        // True means stopping; a timeout gives false and leads to a step.
        if (_wake.wait_for(lock, std::chrono::milliseconds(_config.stepMs), [this] { return _stopping; }))
            break;
        // Released during the step so that stop() can set the flag meanwhile. The pause starts
        // anew after each step, so the period is stepMs plus the step's own duration.
        lock.unlock();
        step();
        lock.lock();
    }
}

void RenderSimulator::step()
{
    std::lock_guard<std::mutex> lock(_stepMutex);
    // Taken out before _rendered receives this step's results; otherwise those would be stored at
    // once or the older ones lost.
    const std::vector<ResultJob> due = std::move(_rendered);
    TaskBook::Step step = _tasks.advance(_config.queuedSteps, _config.renderSteps);
    _rendered = std::move(step.results);
    for (const auto& [userId, amount] : step.charges)
        _accounts.charge(userId, amount);
    for (const ResultJob& job : due)
        storeResult(job);
}

void RenderSimulator::storeResult(const ResultJob& job)
{
    const QString key = QStringLiteral("result/%1/%2.7z").arg(job.userId).arg(job.taskId);
    QByteArray archive;
    QString error;
    bool stored = false;
    if (!_storage.enabled())
        error = "no object storage configured";
    else if (_archiver.make(job.cameras, archive, error))
        stored = _storage.put(_config.storage.resultBucket, key, archive, error);
    if (!stored)
        qWarning("result of task %s not stored: %s", qPrintable(job.taskId), qPrintable(error));
    // Reported on failure as well, with stored false, so that the task book learns the outcome
    // either way.
    _tasks.finishResult(job.taskId, _storage.objectUrl(_config.storage.resultBucket, key), stored);
}

} // namespace render_standin
