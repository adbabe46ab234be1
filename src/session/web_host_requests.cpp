/*
 * Talks to the web host over plain HTTP posts and turns the answers into values or a text for the
 * user. Three answer formats meet here: JSON for the lucky draw, a bare word for the e-mail
 * request and a protobuf message for the preview. In each case a network failure is handled first,
 * then a refusal in the answer, and results are written only after both. The user id and session
 * key are read from the context for each request, and a failed request is not repeated.
 */
#include "web_host_requests.h"

#include "format_network_error.h"
#include "blocking_http.h"
#include "platform/service_config.h"
#include "session_context.h"
#include "web_links.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <glog/logging.h>

namespace {

const QByteArray kFormType = "application/x-www-form-urlencoded";

// Each answer is far below its cap: a JSON object of a few fields from the
// lucky draw, a word from the e-mail request, two signed picture addresses
// and a progress text for the preview.
constexpr qint64 kLuckDrawAnswerMaxBytes = 64 * 1024;
constexpr qint64 kMailAnswerMaxBytes = 64 * 1024;
constexpr qint64 kPreviewAnswerMaxBytes = 64 * 1024;

// One lucky-draw request; false with a user text after a network error or
// an answer that is no JSON object with a "code".
bool luckDrawPost(int userId, const QString& path, const QString& action, QJsonObject& answer, QString& errorMsg)
{
    const BlockingHttp::Reply reply
        = BlockingHttp::post(webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::LuckyDrawPort), path), kFormType,
            BlockingHttp::formBody({ { QStringLiteral("uid"), QString::number(userId) } }), kLuckDrawAnswerMaxBytes);
    if (reply.failed) {
        LOG(ERROR) << "请求失败: " << reply.errorCode << " " << qUtf8Printable(reply.errorString);
        errorMsg = FormatNetworkError(action, reply.errorString);
        return false;
    }
    // Text that does not parse gives an empty object, so the test for "code" covers broken JSON, a
    // JSON array and an object without the field. An error code inside a well-formed answer still
    // returns true; the callers judge it.
    answer = QJsonDocument::fromJson(reply.body).object();
    if (!answer.contains("code")) {
        // At most the first 200 bytes are logged, so an unexpected long page does not fill the
        // log.
        LOG(ERROR) << "服务器返回错误: " << reply.body.left(200).constData();
        errorMsg = FormatNetworkError(action, QStringLiteral("服务器返回错误"));
        return false;
    }
    return true;
}

// "msg" as text: empty when the service sent an object.
void logLuckDrawRefusal(const QJsonObject& answer)
{
    LOG(ERROR) << "服务器返回错误: " << answer.value("code").toInt() << " "
               << qUtf8Printable(answer.value("msg").toString());
}

// The service's own text when it sent one.
QString luckDrawRefusal(const QString& action, const QJsonObject& answer)
{
    logLuckDrawRefusal(answer);
    // toString() gives an empty string for a "msg" that is not text, so with code 5 and an object
    // in "msg" the user sees the general text ending in 5.
    const QString text = answer.value("msg").toString();
    return text.isEmpty()
        ? FormatNetworkError(action, QStringLiteral("服务器返回错误: %1").arg(answer.value("code").toInt()))
        : text;
}

QString httpFailure(const QString& action, const BlockingHttp::Reply& reply)
{
    // A request its job called off (a preview closed) failed nobody.
    if (reply.stopped)
        LOG(INFO) << "http post stopped: " << qUtf8Printable(reply.errorString);
    else
        LOG(ERROR) << "http post: " << reply.errorCode << " " << qUtf8Printable(reply.errorString);
    return FormatNetworkError(action, reply.errorString);
}

} // namespace

WebHostRequests::WebHostRequests(Session::Context& context)
    : context(context)
{
}

// The short form for callers that need no error text. 0 stands both for no draws left and for a
// failed request; use luckDrawRemainingNumber to tell them apart.
int WebHostRequests::getLuckDrawRemainingNumber()
{
    int count = 0;
    QString errorMsg;
    return luckDrawRemainingNumber(count, errorMsg) ? count : 0;
}

// 0 covers a failed request as well as a draw without a prize. The two-argument overload separates
// them through its return value.
int WebHostRequests::luckDrawOnce()
{
    int prizeCode = 0;
    QString errorMsg;
    return luckDrawOnce(prizeCode, errorMsg) ? prizeCode : 0;
}

bool WebHostRequests::luckDrawRemainingNumber(int& count, QString& errorMsg)
{
    const QString action = QStringLiteral("获取抽奖次数");
    QJsonObject answer;
    if (!luckDrawPost(
            context.currentUserId(), QStringLiteral("/dzp/client/get-remaining-number"), action, answer, errorMsg))
        return false;
    // Success is 0 in this service, unlike ErrorCode_Ok in the protobuf answers.
    if (answer.value("code").toInt() != 0) {
        errorMsg = luckDrawRefusal(action, answer);
        return false;
    }
    // "msg" changes its type with the outcome: text on a refusal, an object on success. A missing
    // "count" reads as 0.
    count = answer.value("msg").toObject().value("count").toInt();
    return true;
}

// Returns true when the draw took place, with or without a prize. prizeCode is written only then,
// and 0 means nothing was won.
bool WebHostRequests::luckDrawOnce(int& prizeCode, QString& errorMsg)
{
    const QString action = QStringLiteral("抽奖");
    QJsonObject answer;
    if (!luckDrawPost(context.currentUserId(), QStringLiteral("/dzp/client/lottery"), action, answer, errorMsg))
        return false;
    if (answer.value("code").toInt() != 0) {
        errorMsg = luckDrawRefusal(action, answer);
        return false;
    }
    const QJsonObject prize = answer.value("msg").toObject();
    if (prize.value("winner").toBool()) {
        prizeCode = prize.value("ticket_code").toInt();
        return true;
    }
    // A draw without a prize is logged as the service's plain answer.
    logLuckDrawRefusal(answer);
    prizeCode = 0;
    return true;
}

// true means that the service did not refuse, not that the mail has arrived.
bool WebHostRequests::sendRenderResultToEmail(QString& errorMsg, const QString& taskMapping, const QString& email)
{
    const QByteArray body = BlockingHttp::formBody({
        { QStringLiteral("userId"), QString::number(context.currentUserId()) },
        { QStringLiteral("taskMapping"), taskMapping },
        { QStringLiteral("email"), email },
        { QStringLiteral("sessionKey"), QString::fromStdString(context.currentSessionKey()) },
    });
    const BlockingHttp::Reply reply = BlockingHttp::post(webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::MailPort),
                                                     QStringLiteral("/api/client/v1/sendResultToEmail.v2")),
        kFormType, body, kMailAnswerMaxBytes);
    if (reply.failed) {
        errorMsg = httpFailure(QStringLiteral("发送渲染结果到邮箱"), reply);
        return false;
    }
    const int nul = reply.body.indexOf('\0');
    // The stream reads constData() up to the first zero byte, and the cut makes that limit
    // explicit. It affects the log only; the comparison below uses the whole body.
    LOG(INFO) << (nul < 0 ? reply.body : reply.body.left(nul)).constData();
    // Only this word counts as a refusal; other text, even an empty body, is taken as success. The
    // service gives no reason with it, hence the fixed hint to check the address and the task.
    if (reply.body == "fail") {
        errorMsg = QStringLiteral("请检查邮箱是否正确，任务是否渲染成功。");
        return false;
    }
    return true;
}

// Posts a serialized protobuf message over HTTP, on the same port as the HTTP upload
// configuration. previewUrl and progress are written together at the end, so a failure leaves the
// caller's previous values untouched.
bool WebHostRequests::getTaskRenderPreviewUrls(
    const QString& taskId, QString& errorMsg, QString& previewUrl, QString& progress)
{
    vantrelRPC::GetTaskPreviewInfoRequest request;
    request.set_version(1);
    request.set_sessionkey(context.currentSessionKey());
    request.set_taskid(taskId.toStdString());
    // The bytes are binary and may contain zeros, so they must travel with their length;
    // fromStdString keeps it, while a conversion through a C string would cut the message.
    const std::string encoded = request.SerializeAsString();
    // The service takes the encoded message under this content type.
    const BlockingHttp::Reply reply
        = BlockingHttp::post(webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::UploadConfigPort),
                             QStringLiteral("/client/v1/previewUpload")),
            "application/json", QByteArray::fromStdString(encoded), kPreviewAnswerMaxBytes);
    const QString action = QStringLiteral("获取预览图下载链接");
    if (reply.failed) {
        errorMsg = httpFailure(action, reply);
        return false;
    }
    vantrelRPC::GetTaskPreviewInfoResponse response;
    // Parsing comes before the code check because an error page from the web host can arrive as an
    // ordinary body without being a protobuf message.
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
