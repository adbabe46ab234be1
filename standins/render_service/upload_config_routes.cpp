/*
 * Answers two POST routes, one that opens a task and hands out the upload configuration as JSON,
 * and one that returns preview addresses as protobuf. Both handlers pass the call through the gate
 * first and answer a refusal in their own format. The first leaves the decision to the upload
 * desk; the second checks the login and then looks the task up in the task book.
 */
#include "upload_config_routes.h"

#include "call_gate.h"
#include "fault_switches.h"

#include "http_exchange.h"
#include "proto_json.h"
#include "public_addresses.h"
#include "response_head.h"
#include "session_check.h"
#include "task_book.h"
#include "upload_desk.h"

#include "vantrelRPC.pb.h"

#include <QJsonDocument>

#include <httplib.h>

namespace render_standin {

namespace {

// "ZipSize" and "MaxFileSize" come as strings of digits.
qint64 sizeField(const QJsonObject& body, const char* key)
{
    // Plain numbers are accepted as well; they pass through a double, which is exact up to 2^53. A
    // missing field or a text that is not a number gives 0.
    const QJsonValue value = body.value(key);
    return value.isString() ? value.toString().toLongLong() : qint64(value.toDouble());
}

void replyPreview(httplib::Response& response, const vantrelRPC::GetTaskPreviewInfoResponse& answer)
{
    HttpExchange::reply(response, QByteArray::fromStdString(answer.SerializeAsString()), "application/x-protobuf");
}

} // namespace

UploadConfigRoutes::UploadConfigRoutes(ServiceContext& context)
    : _context(context)
{
}

// The handlers capture this, so the object has to live as long as the server can call them.
void UploadConfigRoutes::install(httplib::Server& server)
{
    server.Post("/client/v2/uploadConfigure",
        [this](const httplib::Request& request, httplib::Response& response) { uploadConfigure(request, response); });
    server.Post("/client/v1/previewUpload",
        [this](const httplib::Request& request, httplib::Response& response) { previewUpload(request, response); });
}

void UploadConfigRoutes::uploadConfigure(const httplib::Request& request, httplib::Response& response)
{
    QString refusal;
    // On false nothing more is written here. A call that is let through can still carry a refusal
    // text, which is answered below.
    if (!HttpExchange::admit(_context.gate, request, response, refusal))
        return;
    if (!refusal.isEmpty()) {
        HttpExchange::replyJson(response, { { "result", false }, { "msg", refusal } });
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!document.isObject()) {
        HttpExchange::replyJson(response, { { "result", false }, { "msg", QString::fromUtf8("请求格式错误") } });
        return;
    }
    const QJsonObject body = document.object();
    // Lookup in the JSON object is case-sensitive, so the uneven spelling of the keys, such as
    // UserId beside resourcekey, has to stay as it is.
    NewTask task;
    task.userId = body.value("UserId").toInt();
    task.maxName = body.value("MaxName").toString();
    task.zipMd5 = body.value("ZipMd5").toString();
    task.resourceKey = body.value("resourcekey").toString();
    task.renderConfig = body.value("RenderConfig").toString();
    task.targetMaxVersion = body.value("targetmaxVersion").toString();
    task.zipSize = sizeField(body, "ZipSize");
    task.maxFileSize = sizeField(body, "MaxFileSize");
    const UploadConfigAnswer answer = _context.uploads.issue(body.value("token").toString(), task);

    // The outer result is true even if the desk refused: its verdict is in basicResponse.code,
    // with the reason both there as msg and in errReason. An outer false stands for a gate refusal
    // or a body that is not a JSON object.
    const QJsonObject data { { "basicResponse", QJsonObject { { "code", answer.code }, { "msg", answer.errReason } } },
        { "taskId", answer.taskId }, { "ossAk", answer.accessKeyId }, { "ossSk", answer.accessKeySecret },
        { "OssBucket", answer.bucket }, { "ossEndpoint", answer.endpoint }, { "ossRegion", answer.region },
        { "errReason", answer.errReason } };
    HttpExchange::replyJson(response, { { "result", true }, { "msg", "" }, { "data", data } });
}

void UploadConfigRoutes::previewUpload(const httplib::Request& request, httplib::Response& response)
{
    vantrelRPC::GetTaskPreviewInfoRequest asked;
    // Parsed before the gate is asked, so that the gate receives the readable message; an
    // unreadable body passes an empty object instead. The failure itself is answered further down,
    // after a refusal by the gate, which takes precedence.
    const bool decoded = asked.ParseFromString(request.body);
    QString refusal;
    if (!HttpExchange::admit(_context.gate, request, response, refusal,
            decoded ? QJsonObject { { "message", protoToJson(asked) } } : QJsonObject()))
        return;
    vantrelRPC::GetTaskPreviewInfoResponse answer;
    answer.set_taskid(asked.taskid());
    if (!refusal.isEmpty()) {
        setHead(answer.mutable_basic(), protocol::ErrorCode_InternalServerError, refusal);
    } else if (!decoded) {
        setHead(answer.mutable_basic(), protocol::ErrorCode_ParameterError, QString::fromUtf8("请求无法解析"));
    } else if (const std::optional<int> userId
        = activeUser(_context.accounts, asked.sessionkey(), answer.mutable_basic())) {
        // Reached with a valid login. Otherwise activeUser has already written its refusal into
        // the head, which is why that case needs no branch.
        const QString taskId = QString::fromStdString(asked.taskid());
        const std::optional<TaskInfo> task = _context.tasks.find(taskId);
        // An unknown task, another user's task and one whose upload was not yet reported get the
        // same answer.
        if (!task || task->userId != *userId || !task->reported) {
            setHead(answer.mutable_basic(), protocol::ErrorCode_ParameterError, QString::fromUtf8("任务不存在"));
        } else {
            const QString base = _context.addresses.webBase() + "/preview/" + taskId;
            setHead(answer.mutable_basic(), protocol::ErrorCode_Ok);
            const QString planted = _context.gate.faults().previewUrl();
            const QString plantedProgress = _context.gate.faults().progressUrl();
            // The two addresses are replaced independently: setting one in the fault switches
            // leaves the other pointing to the web host.
            answer.set_previewurl((planted.isEmpty() ? base + "/preview.png" : planted).toStdString());
            answer.set_progress((plantedProgress.isEmpty() ? base + "/progress.png" : plantedProgress).toStdString());
        }
    }
    replyPreview(response, answer);
}

} // namespace render_standin
