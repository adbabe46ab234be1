/*
 * Obtains the storage target for an archive and later reports that its upload is done, repeating
 * each step until the service gives an answer. A round of the first step tries gRPC and turns to
 * HTTP only if that returned false; the report uses gRPC alone. Throughout, a helper's return
 * value means "answered", while ok or accepted carries the verdict, so a refusal ends the loop
 * just as a success does. Both loops sleep on the calling thread, so they belong on a thread that
 * may block.
 */
#include "upload_config_client.h"

#include "format_network_error.h"
#include "blocking_http.h"
#include "platform/service_config.h"
#include "rpc_call.h"
#include "session_context.h"
#include "web_links.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <glog/logging.h>

#include <thread>

namespace {

// A task id and the storage credentials: about a kilobyte.
constexpr qint64 kUploadConfigAnswerMaxBytes = 64 * 1024;

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// JSON names are case-sensitive, so the mixed spelling of the keys has to stay as it is. The two
// sizes travel as decimal strings, 1048576 as "1048576", while the user id and the storage type
// are JSON numbers.
QByteArray uploadConfigBody(
    const std::string& clientVersion, int userId, const std::string& token, const Session::GetUploadConfigInput& input)
{
    QJsonObject body;
    body["clientVersion"] = text(clientVersion);
    body["UserId"] = userId;
    body["token"] = text(token);
    body["MaxName"] = input.maxName;
    body["ZipMd5"] = input.zipMD5;
    body["resourcekey"] = input.resourceKey;
    body["RenderConfig"] = input.renderConfig;
    body["targetmaxVersion"] = input.targetMaxVersion;
    body["ZipSize"] = QString::number(input.zipSize);
    body["MaxFileSize"] = QString::number(input.maxFileSize);
    body["taskstoragetype"] = int(protocol::Storage_OSS);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

UploadConfigClient::UploadConfigClient(Session::Context& context, std::function<void()> syncNow)
    : context(context)
    , syncNow(std::move(syncNow))
{
}

void UploadConfigClient::pause() const
{
    std::this_thread::sleep_for(context.options.retryPause);
}

// Runs up to kAttempts rounds, so without an answer the pauses alone take 60 times retryPause, on
// top of the requests. The result then has ok false and the message of the last HTTP failure.
// Callers must test ok before they use any other field.
Session::GetUploadConfigOutput UploadConfigClient::getUploadConfig(const Session::GetUploadConfigInput& input)
{
    Session::GetUploadConfigOutput output;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        LOG(INFO) << "获取上传配置: " << attempt;
        // The order matters: || skips the HTTP request once gRPC has returned true, so a refusal
        // over gRPC is final and is not asked again over HTTP.
        if (gRPCGetUploadConfig(output, input) || httpGetUploadConfig(output, input))
            break;
        pause();
    }
    // Done once after the loop, so that a configuration from either transport gets the same
    // correction. A failed output passes through unchanged.
    applyEndpointRegion(output, ServiceConfig::value(ServiceConfig::EndpointDomain));
    return output;
}

void UploadConfigClient::applyEndpointRegion(Session::GetUploadConfigOutput& output, const QString& providerDomain)
{
    if (!output.ok || !output.endpoint.contains(providerDomain))
        return;
    // \w does not match a hyphen, so the capture ends at the next one: an endpoint with
    // "cn-beijing-internal" gives the region "cn-beijing". The region sent by the service stays
    // when nothing matches.
    static const QRegularExpression region(QStringLiteral("cn-(\\w+)"));
    const QRegularExpressionMatch match = region.match(output.endpoint);
    if (match.hasMatch())
        output.region = QStringLiteral("cn-") + match.captured(1);
}

// Fills the credentials and the target only after ErrorCode_Ok. The error log is limited to the
// code, the message and the reason, which keeps the access keys out of it.
bool UploadConfigClient::gRPCGetUploadConfig(
    Session::GetUploadConfigOutput& output, const Session::GetUploadConfigInput& input)
{
    vantrelRPC::QNUploadConfigRequest request;
    request.set_version(1);
    request.set_userid(context.currentUserId());
    request.set_token(context.currentToken());
    request.set_maxname(input.maxName.toStdString());
    request.set_zipmd5(input.zipMD5.toStdString());
    request.set_zipsize(input.zipSize);
    request.set_resourcekey(input.resourceKey.toStdString());
    request.set_renderconfig(input.renderConfig.toStdString());
    request.set_targetmaxversion(input.targetMaxVersion.toStdString());
    request.set_maxfilesize(input.maxFileSize);
    request.set_taskstoragetype(protocol::Storage_OSS);
    request.set_clientversion(context.clientVersion);
    vantrelRPC::QNUploadConfigResponse response;
    const grpc::Status status = RpcCall::invoke(context.file(), context.options.rpcDeadline,
        [&](auto& stub, auto* call) { return stub.rpcQNUploadConfig(call, request, &response); });
    if (!status.ok()) {
        LOG(ERROR) << "gRPC 错误: " << RpcCall::statusText(status);
        // No errorMessage is set here: getUploadConfig goes straight on to the HTTP request, which
        // writes its own text if it fails too.
        output.ok = false;
        return false;
    }
    const protocol::BasicResponse& head = response.basicresponse();
    if (head.code() != protocol::ErrorCode_Ok) {
        LOG(ERROR) << "服务器返回错误: " << head.code() << " " << head.msg() << " " << response.errreason();
        output.ok = false;
        // The user gets errreason, while the general message of the head goes only to the log.
        output.errorMessage = text(response.errreason());
        return true;
    }
    output.ok = true;
    output.taskId = text(response.taskid());
    output.accessKeyId = text(response.ossak());
    output.accessKeySecret = text(response.osssk());
    output.bucket = text(response.ossbucket());
    output.endpoint = text(response.ossendpoint());
    output.region = text(response.region());
    return true;
}

// The same request as gRPCGetUploadConfig with the same meaning of the return value. Success has
// to show at two levels: "result" in the outer object, then the protocol code inside "data".
bool UploadConfigClient::httpGetUploadConfig(
    Session::GetUploadConfigOutput& output, const Session::GetUploadConfigInput& input)
{
    const QByteArray body
        = uploadConfigBody(context.clientVersion, context.currentUserId(), context.currentToken(), input);
    const BlockingHttp::Reply reply
        = BlockingHttp::post(webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::UploadConfigPort),
                             QStringLiteral("/client/v2/uploadConfigure")),
            "application/json", body, kUploadConfigAnswerMaxBytes);
    const QString action = QStringLiteral("获取上传配置");
    if (reply.failed) {
        LOG(ERROR) << "请求失败: " << reply.errorCode << " " << qUtf8Printable(reply.errorString);
        output.ok = false;
        output.errorMessage = FormatNetworkError(action, reply.errorString);
        return false;
    }
    // Checked before parsing, so that an answer cut short counts as a transport failure and is
    // tried again, instead of being read as a refusal that ends the loop.
    if (reply.contentLength != reply.body.size()) {
        LOG(ERROR) << "读取失败, 接收到的数据长度 " << reply.body.size() << " 不等于响应头的Content-Length "
                   << reply.contentLength << " " << reply.errorCode << " " << qUtf8Printable(reply.errorString);
        output.ok = false;
        output.errorMessage = FormatNetworkError(action, QStringLiteral("Content-Length验证失败"));
        return false;
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    // A missing key reads as false, and a body that is not a JSON object parses to an empty one.
    // Such an answer therefore also ends here, with an empty message and no further attempt.
    if (!answer.value("result").toBool()) {
        output.ok = false;
        output.errorMessage = answer.value("msg").toString();
        LOG(ERROR) << "接口错误 " << qUtf8Printable(output.errorMessage);
        return true;
    }
    const QJsonObject data = answer.value("data").toObject();
    const int code = data.value("basicResponse").toObject().value("code").toInt();
    // A missing "basicResponse" or "code" reads as 0, which is not ErrorCode_Ok, so an incomplete
    // answer does not pass as a configuration.
    if (code != protocol::ErrorCode_Ok) {
        output.ok = false;
        output.errorMessage = data.value("errReason").toString();
        LOG(ERROR) << "服务器返回错误 " << code << " " << qUtf8Printable(output.errorMessage);
        return true;
    }
    output.ok = true;
    output.taskId = data.value("taskId").toString();
    output.accessKeyId = data.value("ossAk").toString();
    output.accessKeySecret = data.value("ossSk").toString();
    output.bucket = data.value("OssBucket").toString();
    output.endpoint = data.value("ossEndpoint").toString();
    output.region = data.value("ossRegion").toString();
    return true;
}

// Only a transport failure leads to another attempt; a refusal returns false at once with the
// service's message. After the last unanswered attempt errorMsg holds the text of that attempt.
bool UploadConfigClient::notifyLbsTaskUploadSuccess(const QString& taskId, QString& errorMsg)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Cleared in each round, so that a report accepted on the third attempt does not return
        // with the error text of the second.
        errorMsg.clear();
        bool accepted = false;
        if (gRPCNotifyLbsUploadSuccess(taskId, errorMsg, accepted)) {
            if (accepted)
                syncNow();
            return accepted;
        }
        pause();
    }
    return false;
}

bool UploadConfigClient::gRPCNotifyLbsUploadSuccess(const QString& taskId, QString& errorMsg, bool& accepted)
{
    vantrelRPC::QNUploadSucceedNotify request;
    request.set_version(1);
    request.set_userid(context.currentUserId());
    request.set_token(context.currentToken());
    request.set_taskid(taskId.toStdString());
    vantrelRPC::QNUploadSucceedNotifyACK response;
    const grpc::Status status = RpcCall::invoke(context.file(), context.options.rpcDeadline,
        [&](auto& stub, auto* call) { return stub.rpcQNUploadSucceedNotify(call, request, &response); });
    // Set before the checks, so that both early returns leave a definite "not accepted", whatever
    // the caller passed in.
    accepted = false;
    if (!status.ok()) {
        LOG(ERROR) << "gRPC 错误: " << RpcCall::statusText(status);
        errorMsg = FormatNetworkError(QStringLiteral("通知服务器任务上传完成"), text(status.error_message()));
        return false;
    }
    const protocol::BasicResponse& head = response.basicresponse();
    if (head.code() != protocol::ErrorCode_Ok) {
        errorMsg = text(head.msg());
        LOG(ERROR) << "服务器返回错误: " << head.code() << " " << head.msg();
        return true;
    }
    accepted = true;
    return true;
}
