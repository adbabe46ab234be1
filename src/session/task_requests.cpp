/*
 * Sends single gRPC requests to the business server, each carrying the current session key and
 * bounded by the configured deadline. Two of them change tasks named by a list of ids; the third
 * fetches notices and adverts. A method first checks the transport status, because the response
 * holds no answer without it, and then the code inside the response. syncNow runs only after an
 * accepted change, and nothing is retried here.
 */
#include "task_requests.h"

#include "format_network_error.h"
#include "rpc_call.h"
#include "session_context.h"

#include <glog/logging.h>

namespace {

// A template because the generated request messages offer the same setters without a common base
// class that declares them. An empty list is sent as it is, with no taskid entries.
template <typename Request>
void fillTaskRequest(Request& request, const std::string& sessionKey, const QStringList& taskIds)
{
    request.set_version(1);
    request.set_sessionkey(sessionKey);
    for (const QString& id : taskIds)
        request.add_taskid(id.toStdString());
}

// The transport failure of a task request: logged, and the formatted text for the user.
QString transportFailure(const QString& action, const grpc::Status& status)
{
    LOG(ERROR) << "gRPC 错误: " << RpcCall::statusText(status);
    return FormatNetworkError(action, QString::fromStdString(status.error_message()));
}

// The service's message reaches the user unchanged, so the returned text is empty when the service
// sent none.
QString refusal(const protocol::BasicResponse& head)
{
    LOG(ERROR) << "服务器返回错误: " << head.code() << " " << head.msg();
    return QString::fromStdString(head.msg());
}

} // namespace

TaskRequests::TaskRequests(Session::Context& context, std::function<void()> syncNow)
    : context(context)
    , syncNow(std::move(syncNow))
{
}

bool TaskRequests::cancelRenderTask(QString& errorMsg, const QStringList& taskIds)
{
    vantrelRPC::UserCancelTaskRequest request;
    fillTaskRequest(request, context.currentSessionKey(), taskIds);
    vantrelRPC::UserCancelTaskResponse response;
    const grpc::Status status = RpcCall::invoke(context.business(), context.options.rpcDeadline,
        [&](auto& stub, auto* call) { return stub.rpcUserCancelTask(call, request, &response); });
    if (!status.ok()) {
        errorMsg = transportFailure(QStringLiteral("任务取消"), status);
        return false;
    }
    // ErrorCode_Ok counts as a refusal here, unlike in deleteTaskList, so the two checks cannot be
    // merged into one helper.
    if (response.basic().code() != protocol::ErrorCode_Unknown) {
        errorMsg = refusal(response.basic());
        return false;
    }
    syncNow();
    return true;
}

bool TaskRequests::deleteTaskList(const QStringList& taskIds, QString& errorMsg)
{
    vantrelRPC::UserCleanFinishedTaskRequest request;
    fillTaskRequest(request, context.currentSessionKey(), taskIds);
    vantrelRPC::UserCleanFinishedTaskResponse response;
    const grpc::Status status = RpcCall::invoke(context.business(), context.options.rpcDeadline,
        [&](auto& stub, auto* call) { return stub.rpcUserCleanFinishedTask(call, request, &response); });
    if (!status.ok()) {
        errorMsg = transportFailure(QStringLiteral("删除任务"), status);
        return false;
    }
    const int code = response.basic().code();
    if (code != protocol::ErrorCode_Unknown && code != protocol::ErrorCode_Ok) {
        errorMsg = refusal(response.basic());
        return false;
    }
    LOG(INFO) << "删除任务成功 " << qUtf8Printable(taskIds.join(' '));
    syncNow();
    return true;
}

bool TaskRequests::getNewsMessage(QMap<QString, QString>& hornMsg, QMap<QString, QString>& advMsg)
{
    vantrelRPC::LoginSynRequest request;
    request.set_version(1);
    request.set_sessionkey(context.currentSessionKey());
    vantrelRPC::LoginSynResponse response;
    const grpc::Status status = RpcCall::invoke(context.business(), context.options.rpcDeadline,
        [&](auto& stub, auto* call) { return stub.rpcLoginSyn(call, request, &response); });
    if (!status.ok()) {
        LOG(ERROR) << "gRPC错误: " << RpcCall::statusText(status);
        return false;
    }
    const int code = response.basic().code();
    if (code != protocol::ErrorCode_Unknown && code != protocol::ErrorCode_Ok) {
        LOG(ERROR) << "服务器返回错误: " << code << " " << response.basic().msg();
        return false;
    }
    // The maps are emptied only after both checks, so a failed call leaves the caller's earlier
    // entries in place. The text is the key: two notices with the same content keep the later
    // link, and iteration follows key order, not the order sent.
    hornMsg.clear();
    for (const vantrelRPC::LoginSynSet& notice : response.pmd())
        hornMsg.insert(QString::fromStdString(notice.content()), QString::fromStdString(notice.gourl()));
    advMsg.clear();
    for (const vantrelRPC::LoginSynSet& advert : response.ad())
        advMsg.insert(QString::fromStdString(advert.imgurl()), QString::fromStdString(advert.gourl()));
    return true;
}
