/*
 * Runs asset polls as jobs on a thread pool and folds the answers into the context's snapshot. The
 * polling job alternates pause and syncAssetOnce, while syncNow queues a single extra poll;
 * syncMutex keeps polls from overlapping. A poll sends the rendering heartbeat when it is due,
 * requests the changes, merges them under stateMutex and hands a copy to the asset callback. The
 * stop flag and the job count sit under jobMutex, which is how the destructor waits the jobs out.
 */
#include "asset_sync.h"

#include "asset_merger.h"
#include "rpc_call.h"
#include "session_context.h"
#include "thread_pool.h"

#include <glog/logging.h>

#include <algorithm>

AssetSync::AssetSync(Session::Context& context, std::function<void()> otherLogin, std::function<void()> offline)
    : context(context)
    , otherLogin(std::move(otherLogin))
    , offline(std::move(offline))
{
}

AssetSync::~AssetSync()
{
    std::unique_lock<std::mutex> lock(jobMutex);
    stopping = true;
    jobCondition.notify_all();
    jobCondition.wait(lock, [this] { return pendingJobs == 0; });
}

void AssetSync::startPolling()
{
    {
        std::lock_guard<std::mutex> lock(jobMutex);
        if (hasCalled)
            return;
        hasCalled = true;
    }
    post([this] { syncAsset(); });
}

void AssetSync::syncNow()
{
    // Shares failureTimes with the polling job, so a failed extra poll also counts towards the
    // offline limit.
    post([this] {
        int dropped = 0;
        syncAssetOnce(dropped);
    });
}

void AssetSync::post(const std::function<void()>& job)
{
    {
        std::lock_guard<std::mutex> lock(jobMutex);
        if (stopping)
            return;
        // Counted before the pool gets the job, so the destructor also waits for jobs still
        // queued.
        ++pendingJobs;
    }
    ThreadPool::Pool* pool = context.options.pool ? context.options.pool : ThreadPool::instance();
    pool->post([this, job] {
        bool run = false;
        {
            std::lock_guard<std::mutex> lock(jobMutex);
            run = !stopping;
        }
        // Run without jobMutex, because pause locks it again. A job that starts after the stop is
        // skipped but still counted down.
        if (run)
            job();
        std::lock_guard<std::mutex> lock(jobMutex);
        --pendingJobs;
        // Notified with the mutex held: the destructor cannot see the count reach 0 and destroy
        // the condition before this call.
        jobCondition.notify_all();
    });
}

bool AssetSync::pause(int seconds)
{
    std::unique_lock<std::mutex> lock(jobMutex);
    // The predicate keeps the notifications of finished jobs from cutting the wait short.
    return !jobCondition.wait_for(lock, seconds * context.options.pollSecond, [this] { return stopping; });
}

void AssetSync::syncAsset()
{
    // Only an Ok answer changes this, so after a failure the last pace holds.
    int interval = kFirstInterval;
    // A pace of 0 or less from the server would make a busy loop; one second is the least.
    while (pause(std::max(interval, 1))) {
        if (!syncAssetOnce(interval)) {
            LOG(ERROR) << "同步资产线程退出";
            return;
        }
    }
}

bool AssetSync::syncAssetOnce(int& interval)
{
    bool goOn = true;
    bool loggedInElsewhere = false;
    bool wentOffline = false;
    {
        // Held through the callback too, so polls deliver their snapshots one at a time.
        std::lock_guard<std::mutex> poll(context.syncMutex);
        bool changed = false;
        const int code = rpcGetAsset(changed, interval);
        if (code == protocol::ErrorCode_Ok) {
            if (changed) {
                Session::AssetCallback callback;
                protocol::Asset snapshot;
                {
                    std::lock_guard<std::mutex> lock(context.stateMutex);
                    callback = context.assetCallback;
                    snapshot = context.asset;
                }
                // Outside the state lock: the shell reads the session's getters from here.
                if (callback)
                    callback(snapshot);
            }
            failureTimes = 0;
        } else if (code == protocol::ErrorCode_SessionStateError || code == protocol::ErrorCode_OtherLogin) {
            loggedInElsewhere = true;
            goOn = false;
        } else if (code == 0) {
            ++failureTimes;
            LOG(WARNING) << "请求资产失败:" << failureTimes << "次";
            // Equality reports offline once per run of failures: the 30th triggers it, a 31st from
            // an extra poll does not. Server error codes neither raise nor reset the count.
            if (failureTimes == kOfflineFailures) {
                wentOffline = true;
                goOn = false;
            }
        }
    }
    // Both verdicts are delivered after syncMutex is released.
    if (loggedInElsewhere)
        otherLogin();
    if (wentOffline)
        offline();
    return goOn;
}

int AssetSync::rpcGetAsset(bool& changed, int& interval)
{
    const qint64 now = context.options.nowSeconds();
    // Strictly greater: 300 seconds after the last heartbeat none is sent, at 301 one is. The time
    // is stored even if nothing was rendering or the call failed.
    if (firstGetAsset || now - lastSyncRealTimeCostSec > kHeartbeatSeconds) {
        rpcRealTimeCost();
        firstGetAsset = false;
        lastSyncRealTimeCostSec = context.options.nowSeconds();
    }
    changed = false;

    vantrelRPC::AssetSyncRequest request;
    request.set_version(1);
    request.set_sessionkey(context.currentSessionKey());
    request.set_clientversion(context.clientVersion);
    request.set_scriptversion(context.scriptVersion);
    protocol::AssetSyncResponse response;
    const grpc::Status status = RpcCall::invoke(context.business(), context.options.syncDeadline,
        [&](auto& stub, auto* call) { return stub.rpcSyncAssert(call, request, &response); });
    if (!status.ok()) {
        LOG(ERROR) << "gRPC 错误: " << RpcCall::statusText(status);
        return 0;
    }
    if (response.basic().code() != protocol::ErrorCode_Ok) {
        LOG(ERROR) << "服务器返回错误: " << response.basic().code() << " " << response.basic().msg();
        return response.basic().code();
    }
    interval = response.loadingseconds();
    // Locked for the merge alone, not during the network call.
    std::lock_guard<std::mutex> lock(context.stateMutex);
    changed = AssetMerger::merge(context.asset, response.asset());
    return protocol::ErrorCode_Ok;
}

void AssetSync::rpcRealTimeCost()
{
    vantrelRPC::ClientRenderTaskRequest request;
    {
        // The request is filled under the lock and sent after it, so a slow server does not block
        // the snapshot's other users.
        std::lock_guard<std::mutex> lock(context.stateMutex);
        for (const auto& entry : context.asset.taskasset().taskentity()) {
            if (entry.second.taskstate() != protocol::TaskState_Rendering)
                continue;
            vantrelRPC::ClientRenderTask* task = request.add_mapping();
            task->set_taskid(entry.second.taskid());
            task->set_taskstate(protocol::TaskState_Rendering);
        }
        request.set_sessionkey(context.sessionKey);
    }
    if (request.mapping_size() == 0)
        return;
    vantrelRPC::ClientRenderTaskResponse response;
    const grpc::Status status = RpcCall::invoke(context.business(), context.options.syncDeadline,
        [&](auto& stub, auto* call) { return stub.rpcClientHebertRenderTask(call, request, &response); });
    // A failed heartbeat is only logged; the poll goes ahead regardless.
    if (!status.ok())
        LOG(ERROR) << "gRPC错误: " << RpcCall::statusText(status);
}
