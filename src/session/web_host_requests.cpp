#include "web_host_requests.h"

#include "format_network_error.h"
#include "http_post.h"
#include "platform/service_config.h"
#include "session_context.h"
#include "web_links.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <glog/logging.h>

namespace {

const QByteArray kFormType = "application/x-www-form-urlencoded";

// One lucky-draw request; the answer's JSON object, or nothing after a network error.
bool luckDrawPost(int userId, const QString& path, QJsonObject& answer)
{
    const HttpPost::Reply reply
        = HttpPost::post(webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::LuckyDrawPort), path), kFormType,
            HttpPost::formBody({ { QStringLiteral("uid"), QString::number(userId) } }));
    if (reply.failed) {
        LOG(ERROR) << "请求失败: " << reply.errorCode << " " << qUtf8Printable(reply.errorString);
        return false;
    }
    answer = QJsonDocument::fromJson(reply.body).object();
    return true;
}

// "msg" as text: empty when the service sent an object.
void logLuckDrawRefusal(const QJsonObject& answer)
{
    LOG(ERROR) << "服务器返回错误: " << answer.value("code").toInt() << " "
               << qUtf8Printable(answer.value("msg").toString());
}

QString httpFailure(const QString& action, const HttpPost::Reply& reply)
{
    LOG(ERROR) << "http post: " << reply.errorCode << " " << qUtf8Printable(reply.errorString);
    return FormatNetworkError(action, reply.errorString);
}

} // namespace

WebHostRequests::WebHostRequests(Session::Context& context)
    : context(context)
{
}

int WebHostRequests::getLuckDrawRemainingNumber()
{
    QJsonObject answer;
    if (!luckDrawPost(context.currentUserId(), QStringLiteral("/dzp/client/get-remaining-number"), answer))
        return 0;
    if (answer.value("code").toInt() != 0) {
        logLuckDrawRefusal(answer);
        return 0;
    }
    return answer.value("msg").toObject().value("count").toInt();
}

int WebHostRequests::luckDrawOnce()
{
    QJsonObject answer;
    if (!luckDrawPost(context.currentUserId(), QStringLiteral("/dzp/client/lottery"), answer))
        return 0;
    const QJsonObject prize = answer.value("msg").toObject();
    if (answer.value("code").toInt() == 0 && prize.value("winner").toBool())
        return prize.value("ticket_code").toInt();
    logLuckDrawRefusal(answer);
    return 0;
}

bool WebHostRequests::sendRenderResultToEmail(QString& errorMsg, const QString& taskMapping, const QString& email)
{
    const QByteArray body = HttpPost::formBody({
        { QStringLiteral("userId"), QString::number(context.currentUserId()) },
        { QStringLiteral("taskMapping"), taskMapping },
        { QStringLiteral("email"), email },
        { QStringLiteral("sessionKey"), QString::fromStdString(context.currentSessionKey()) },
    });
    const HttpPost::Reply reply = HttpPost::post(webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::MailPort),
                                                     QStringLiteral("/api/client/v1/sendResultToEmail.v2")),
        kFormType, body);
    if (reply.failed) {
        errorMsg = httpFailure(QStringLiteral("发送渲染结果到邮箱"), reply);
        return false;
    }
    const int nul = reply.body.indexOf('\0');
    LOG(INFO) << (nul < 0 ? reply.body : reply.body.left(nul)).constData();
    if (reply.body == "fail") {
        errorMsg = QStringLiteral("请检查邮箱是否正确，任务是否渲染成功。");
        return false;
    }
    return true;
}

bool WebHostRequests::getTaskRenderPreviewUrls(
    const QString& taskId, QString& errorMsg, QString& previewUrl, QString& progress)
{
    vantrelRPC::GetTaskPreviewInfoRequest request;
    request.set_version(1);
    request.set_sessionkey(context.currentSessionKey());
    request.set_taskid(taskId.toStdString());
    const std::string encoded = request.SerializeAsString();
    // The service takes the encoded message under this content type.
    const HttpPost::Reply reply
        = HttpPost::post(webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::UploadConfigPort),
                             QStringLiteral("/client/v1/previewUpload")),
            "application/json", QByteArray::fromStdString(encoded));
    const QString action = QStringLiteral("获取预览图下载链接");
    if (reply.failed) {
        errorMsg = httpFailure(action, reply);
        return false;
    }
    vantrelRPC::GetTaskPreviewInfoResponse response;
    if (!response.ParseFromString(reply.body.toStdString())) {
        LOG(ERROR) << "序列化pb::GetTaskPreviewInfoResponse失败";
        errorMsg = FormatNetworkError(action, QStringLiteral("序列化pb::GetTaskPreviewInfoResponse失败"));
        return false;
    }
    if (response.basic().code() != protocol::ErrorCode_Ok) {
        errorMsg = QString::fromStdString(response.basic().msg());
        LOG(ERROR) << "服务器返回错误:" << response.basic().code() << " " << response.basic().msg();
        return false;
    }
    previewUrl = QString::fromStdString(response.previewurl());
    progress = QString::fromStdString(response.progress());
    return true;
}
