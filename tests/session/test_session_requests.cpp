// The windows' single requests: cancel, delete, notices and adverts, lucky
// draw, result e-mail, preview information, and the links after log-in.
#include "blocking_http.h"
#include "format_network_error.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "session_world.h"

#include "utils.h"
#include "vantrelRPC.grpc.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QUrl>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A missing or malformed entry gives an empty object, so a comparison with the expected fields
// fails instead of crashing.
QJsonObject fieldsOf(const QJsonObject& entry)
{
    return entry.value("fields").toObject();
}

// Read before the record is cleared.
QString sessionKeyOf(SessionWorld& world)
{
    const QList<QJsonObject> logins = world.recorded("rpcLogin");
    // An EXPECT, because ASSERT cannot leave a function that returns a value. The empty string
    // returned below keeps last() from being called on an empty list.
    EXPECT_FALSE(logins.isEmpty());
    return logins.isEmpty() ? QString() : fieldsOf(logins.last()).value("sessionKey").toString();
}

// Answers cancel and delete with whatever code the test sets; the stand-in
// only ever answers them with their success codes or a refusal of its own.
class CodeService final : public vantrelRPC::BusinessService::Service
{
public:
    // Atomic because gRPC runs the handlers on its own threads while the test changes the code
    // between requests.
    std::atomic<int> code { 0 };

    // The log-in exchanges keys before it sends the account, so this service has to answer both
    // calls. Fixed values are enough, since the requests are not looked at.
    grpc::Status rpcExchangePublicKey(grpc::ServerContext*, const vantrelRPC::ExchangePublicKeyRequest*,
        vantrelRPC::ExchangePublicKeyResponse* response) override
    {
        response->mutable_basic()->set_code(protocol::ErrorCode_Ok);
        response->set_sessionkey("code-service-session");
        response->set_key("k");
        return grpc::Status::OK;
    }
    grpc::Status rpcLogin(grpc::ServerContext*, const vantrelRPC::LoginOrRegisterRequest*,
        protocol::LoginOrRegisterResponse* response) override
    {
        response->mutable_basic()->set_code(protocol::ErrorCode_Ok);
        response->set_userid(7);
        return grpc::Status::OK;
    }
    // Answers with success and no asset data: the test only needs to know how many polls a request
    // brought about.
    grpc::Status rpcSyncAssert(
        grpc::ServerContext*, const vantrelRPC::AssetSyncRequest*, protocol::AssetSyncResponse* response) override
    {
        ++polls;
        response->mutable_basic()->set_code(protocol::ErrorCode_Ok);
        return grpc::Status::OK;
    }
    grpc::Status rpcUserCancelTask(grpc::ServerContext*, const vantrelRPC::UserCancelTaskRequest*,
        vantrelRPC::UserCancelTaskResponse* response) override
    {
        answer(response->mutable_basic());
        return grpc::Status::OK;
    }
    grpc::Status rpcUserCleanFinishedTask(grpc::ServerContext*, const vantrelRPC::UserCleanFinishedTaskRequest*,
        vantrelRPC::UserCleanFinishedTaskResponse* response) override
    {
        answer(response->mutable_basic());
        return grpc::Status::OK;
    }

    std::atomic<int> polls { 0 };

private:
    // The text names the code, so the test can work out the expected message by itself: code 5
    // gives "code 5".
    void answer(protocol::BasicResponse* head)
    {
        head->set_code(protocol::ErrorCode(code.load()));
        head->set_msg("code " + std::to_string(code.load()));
    }
};

} // namespace

TEST(TaskRequests, CancelAndDeleteAgainstTheStandin)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    const QString sessionKey = sessionKeyOf(world);
    const QString first = world.submitTask();
    const QString second = world.submitTask();
    LogCapture log;

    world.clearRecord();
    QString errorMsg = "stale";
    ASSERT_TRUE(session.cancelRenderTask(errorMsg, { first, second }));
    // The whole object is compared, so a field too many fails the test just as a missing or wrong
    // one does.
    EXPECT_EQ(fieldsOf(world.recorded("rpcUserCancelTask").front()),
        (QJsonObject { { "version", 1 }, { "sessionKey", sessionKey }, { "taskId", QJsonArray { first, second } } }));
    // The record was cleared right before the cancel, so the poll counted here is the one which
    // the successful request asked for.
    ASSERT_TRUE(waitUntil([&] { return world.recorded("rpcSyncAssert").size() == 1; })) << "one extra poll";

    // The task is already cancelled, so this time the service refuses. Its text has to reach the
    // caller unchanged, while the log line adds the code.
    EXPECT_FALSE(session.cancelRenderTask(errorMsg, { first }));
    EXPECT_EQ(errorMsg, "任务已结束，无法取消: " + first);
    EXPECT_TRUE(log.contains(QStringLiteral("E 服务器返回错误: %1 任务已结束，无法取消: %2")
                                 .arg(protocol::ErrorCode_ParameterError)
                                 .arg(first)));

    world.clearRecord();
    // The ids are given in the opposite order to the submission, so the request and the log line
    // show that the caller's order is kept.
    ASSERT_TRUE(session.deleteTaskList({ second, first }, errorMsg));
    EXPECT_TRUE(log.contains("I 删除任务成功 " + second + " " + first));
    EXPECT_EQ(fieldsOf(world.recorded("rpcUserCleanFinishedTask").front()).value("taskId").toArray(),
        (QJsonArray { second, first }));
    ASSERT_TRUE(waitUntil([&] { return world.recorded("rpcSyncAssert").size() == 1; }));

    // The task was removed by the call above, so deleting it twice is a refusal and not a silent
    // success.
    EXPECT_FALSE(session.deleteTaskList({ first }, errorMsg));
    EXPECT_EQ(errorMsg, "任务不存在: " + first);

    // Both calls fail once in transport. The messages then come from the client and name the
    // operation, unlike the refusals above, which pass on the server's own text.
    world.setFaults({ { "fail", QJsonObject { { "rpcUserCancelTask", 1 }, { "rpcUserCleanFinishedTask", 1 } } } });
    world.clearRecord();
    EXPECT_FALSE(session.cancelRenderTask(errorMsg, { first }));
    EXPECT_EQ(errorMsg, FormatNetworkError("任务取消", "stand-in fault: transport failure"));
    EXPECT_FALSE(session.deleteTaskList({ first }, errorMsg));
    EXPECT_EQ(errorMsg, FormatNetworkError("删除任务", "stand-in fault: transport failure"));
    EXPECT_TRUE(log.contains("E gRPC 错误: 14 stand-in fault: transport failure"));
    EXPECT_FALSE(waitUntil([&] { return !world.recorded("rpcSyncAssert").isEmpty(); }, std::chrono::milliseconds(100)))
        << "a failed request posts no poll";
}

TEST(TaskRequests, SuccessCodesOfCancelAndDelete)
{
    // Declared before the server, so it is destroyed after it: gRPC keeps a plain pointer to a
    // registered service and does not own it.
    CodeService service;
    grpc::ServerBuilder builder;
    // Port 0 lets the system pick a free port. gRPC writes the number here only when BuildAndStart
    // has bound it, so it must not be read earlier.
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    ASSERT_GT(port, 0);

    SessionWorld world;
    setServiceConfig("BUSINESS_PORT", QString::number(port));
    setServiceConfig("FILE_PORT", QString::number(port));
    ASSERT_TRUE(world.loginDefault());

    struct Case
    {
        int code;
        bool cancelled;
        bool deleted;
    };
    // Code 0 is a success for both requests. Code 1 is one for the deletion only, while the cancel
    // reports it as an error. Code 5 fails both.
    for (const Case c : { Case { 0, true, true }, Case { 1, false, true }, Case { 5, false, false } }) {
        service.code = c.code;
        // Read before the requests, since the counter keeps running from one case to the next.
        const int polls = service.polls;
        QString errorMsg;
        EXPECT_EQ(world.session().cancelRenderTask(errorMsg, { "t" }), c.cancelled) << c.code;
        EXPECT_EQ(errorMsg, c.cancelled ? QString() : QStringLiteral("code %1").arg(c.code)) << c.code;
        errorMsg.clear();
        EXPECT_EQ(world.session().deleteTaskList({ "t" }, errorMsg), c.deleted) << c.code;
        EXPECT_EQ(errorMsg, c.deleted ? QString() : QStringLiteral("code %1").arg(c.code)) << c.code;
        // Each success asks for one poll and a refusal for none: 2 for code 0, 1 for code 1 and 0
        // for code 5.
        const int extra = int(c.cancelled) + int(c.deleted);
        EXPECT_TRUE(waitUntil([&] { return service.polls == polls + extra; })) << c.code;
    }
    server->Shutdown();
}

TEST(NewsMessage, NoticesAndAdvertsByTheirKeys)
{
    // Two notices share the text "欢迎" on purpose. The text is the key of the map, so the later one
    // replaces the earlier and the link ending in 3 is left. Adverts are keyed by the address of
    // their image.
    SessionWorld world([](render_standin::StandinConfig& config) {
        config.notices = QJsonArray { QJsonObject { { "content", "欢迎" }, { "goUrl", "http://a.test/1" } },
            QJsonObject { { "content", "公告" }, { "goUrl", "http://a.test/2" } },
            QJsonObject { { "content", "欢迎" }, { "goUrl", "http://a.test/3" } } };
        config.adverts
            = QJsonArray { QJsonObject { { "imgUrl", "http://img.test/b.png" }, { "goUrl", "http://go.test/b" } },
                  QJsonObject { { "imgUrl", "http://img.test/a.png" }, { "goUrl", "http://go.test/a" } } };
    });
    ASSERT_TRUE(world.loginDefault());
    // Both maps start with an old entry that is missing from the expected results, so a success
    // has to replace the contents and not add to them.
    QMap<QString, QString> horn { { "old", "x" } }, adv { { "old", "x" } };
    ASSERT_TRUE(world.session().getNewsMessage(horn, adv));
    EXPECT_EQ(horn, (QMap<QString, QString> { { "公告", "http://a.test/2" }, { "欢迎", "http://a.test/3" } }));
    EXPECT_EQ(adv,
        (QMap<QString, QString> {
            { "http://img.test/a.png", "http://go.test/a" }, { "http://img.test/b.png", "http://go.test/b" } }));
    EXPECT_EQ(fieldsOf(world.recorded("rpcLoginSyn").front()),
        (QJsonObject { { "version", 1 }, { "sessionKey", sessionKeyOf(world) } }));

    // Code 0 is a good answer too.
    world.setFaults({ { "noticesCodeZero", true } });
    // New empty maps, so the comparison below shows that they were filled from this answer and do
    // not hold the earlier result.
    QMap<QString, QString> hornAtZero, advAtZero;
    ASSERT_TRUE(world.session().getNewsMessage(hornAtZero, advAtZero));
    EXPECT_EQ(hornAtZero, horn);
    EXPECT_EQ(advAtZero, adv);

    struct Case
    {
        QJsonObject faults;
        QString logLine;
    };
    // The two ways to fail: the call does not get through, or the server answers with a refusal.
    // The log lines differ, but for the caller both return false.
    const Case cases[] = {
        { { { "fail", QJsonObject { { "rpcLoginSyn", 1 } } } }, "E gRPC错误: 14 stand-in fault: transport failure" },
        { { { "refuse", QJsonObject { { "rpcLoginSyn", "维护中" } } } },
            QStringLiteral("E 服务器返回错误: %1 维护中").arg(protocol::ErrorCode_InternalServerError) },
    };
    for (const Case& c : cases) {
        world.setFaults(c.faults);
        LogCapture log;
        // Copies of the good result are passed in, because a failed request must leave what the
        // caller already shows as it was.
        QMap<QString, QString> keptHorn = horn, keptAdv = adv;
        EXPECT_FALSE(world.session().getNewsMessage(keptHorn, keptAdv));
        EXPECT_EQ(keptHorn, horn);
        EXPECT_EQ(keptAdv, adv);
        EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join('\n').toStdString();
    }
}

TEST(LuckyDraw, ChancesAndDrawsWithTheirForm)
{
    // Every second draw wins and there are three chances: the draws give 0, 5011 and 0, and the
    // fourth is refused because the chances are used up.
    SessionWorld world([](render_standin::StandinConfig& config) {
        config.luckyDrawWinEvery = 2;
        config.luckyDrawPrizes = { 5011 };
        config.accounts.front().luckyDrawChances = 3;
    });
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    LogCapture log;

    EXPECT_EQ(session.getLuckDrawRemainingNumber(), 3);
    EXPECT_EQ(session.luckDrawOnce(), 0) << "no prize";
    // This form returns 0 both for a draw without a prize and for a refusal. Only the log tells
    // them apart: here code 0 with an empty text, after the last chance code 2 with the server's
    // reason.
    EXPECT_TRUE(log.contains("E 服务器返回错误: 0 "));
    EXPECT_EQ(session.luckDrawOnce(), 5011) << "the second draw wins";
    EXPECT_EQ(session.luckDrawOnce(), 0);
    EXPECT_EQ(session.luckDrawOnce(), 0) << "no chance left";
    EXPECT_TRUE(log.contains("E 服务器返回错误: 2 抽奖次数已用完"));
    EXPECT_EQ(session.getLuckDrawRemainingNumber(), 0);

    // Both addresses get the same form with nothing but the user id, and the id travels as text
    // because form fields have no numbers.
    for (const char* path : { "/dzp/client/get-remaining-number", "/dzp/client/lottery" }) {
        const QJsonObject fields = fieldsOf(world.recorded(path).front());
        EXPECT_EQ(fields.value("contentType").toString(), "application/x-www-form-urlencoded");
        EXPECT_EQ(
            fields.value("form").toObject(), (QJsonObject { { "uid", QString::number(world.account().userId) } }));
    }

    world.setFaults(
        { { "fail", QJsonObject { { "/dzp/client/get-remaining-number", 1 }, { "/dzp/client/lottery", 1 } } } });
    EXPECT_EQ(session.getLuckDrawRemainingNumber(), 0);
    EXPECT_EQ(session.luckDrawOnce(), 0);
    // Exactly two lines, one for each request that was made to fail; the pattern leaves the error
    // number open and looks for the HTTP reason.
    EXPECT_EQ(log.lines().filter(QRegularExpression("^E 请求失败: \\d+ .*Service Unavailable")).size(), 2);
}

// The told-apart forms: a draw without a prize succeeds with code 0, while a
// refusal and a transport failure each fail with a text.
TEST(LuckyDraw, FailuresAreToldApartFromADrawWithoutAPrize)
{
    SessionWorld world([](render_standin::StandinConfig& config) {
        // The first draw gives the 0 and the second the 9005. Two chances cover just these two, so
        // the third draw is the refused one.
        config.luckyDrawPrizes = { 0, 9005 };
        config.accounts.front().luckyDrawChances = 2;
    });
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    int value = -1;
    QString errorMsg;

    EXPECT_TRUE(session.luckDrawRemainingNumber(value, errorMsg));
    EXPECT_EQ(value, 2);
    // Success and prize are separate here: the call returns true while the value is 0. The -1 set
    // at the start was already overwritten by the question for the remaining chances.
    EXPECT_TRUE(session.luckDrawOnce(value, errorMsg));
    EXPECT_EQ(value, 0) << "no prize";
    EXPECT_TRUE(session.luckDrawOnce(value, errorMsg));
    EXPECT_EQ(value, 9005);
    EXPECT_FALSE(session.luckDrawOnce(value, errorMsg));
    EXPECT_EQ(errorMsg, "抽奖次数已用完");

    world.setFaults({ { "fail", QJsonObject { { "/dzp/client/lottery", 1 } } } });
    EXPECT_FALSE(session.luckDrawOnce(value, errorMsg));
    // Only the beginning is compared, the name of the operation and a line break, since the rest
    // of the text comes from the network layer.
    EXPECT_TRUE(errorMsg.startsWith("抽奖失败\n")) << errorMsg.toStdString();

    world.setFaults({ { "refuse", QJsonObject { { "/dzp/client/get-remaining-number", "维护中" } } } });
    EXPECT_FALSE(session.luckDrawRemainingNumber(value, errorMsg));
    EXPECT_EQ(errorMsg, "维护中");
}

// A stalled web-host request fails after the time-out instead of holding its
// thread for good.
TEST(WebHostRequests, AStalledAnswerFailsAfterTheTimeOut)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    world.setFaults({ { "stall", QJsonObject { { "/dzp/client/get-remaining-number", 3000 } } } });
    // The time-out is a static setting and not part of the session, so it is put back directly
    // after the one request that needs it. The stall of 3000 ms is far over the 200 ms.
    BlockingHttp::setTimeout(std::chrono::milliseconds(200));
    LogCapture log;
    const int chances = world.session().getLuckDrawRemainingNumber();
    BlockingHttp::setTimeout(std::chrono::seconds(30));
    EXPECT_EQ(chances, 0) << "waited for in full, the answer would have come";
    EXPECT_TRUE(log.mentions("请求超时"));
}

TEST(ResultEmail, TheFormAsSentAndTheAnswersBody)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    const QString taskId = world.submitTask();
    LogCapture log;

    QString errorMsg;
    // The address contains "&" and "=" on purpose. Without escaping, the form would split at the
    // "&" and "admin=1" would arrive as a field of its own.
    EXPECT_FALSE(session.sendRenderResultToEmail(errorMsg, taskId, "me&admin=1@example.com"))
        << "no result yet: the service answers \"fail\"";
    EXPECT_EQ(errorMsg, "请检查邮箱是否正确，任务是否渲染成功。");
    EXPECT_TRUE(log.contains("I fail"));
    const QJsonObject fields = fieldsOf(world.recorded("/api/client/v1/sendResultToEmail.v2").front());
    EXPECT_EQ(fields.value("contentType").toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(fields.value("form").toObject(),
        (QJsonObject { { "userId", QString::number(world.account().userId) }, { "taskMapping", taskId },
            { "email", "me&admin=1@example.com" }, { "sessionKey", sessionKeyOf(world) } }))
        << "the address stays one field";

    world.setFaults({ { "fail", QJsonObject { { "/api/client/v1/sendResultToEmail.v2", 1 } } } });
    EXPECT_FALSE(session.sendRenderResultToEmail(errorMsg, taskId, "me@example.com"));
    // With an empty detail the formatted message is just its fixed beginning, which is compared
    // because the detail depends on the network layer.
    EXPECT_TRUE(errorMsg.startsWith(FormatNetworkError("发送渲染结果到邮箱", ""))) << errorMsg.toStdString();
    EXPECT_TRUE(log.mentions("E http post: "));

    // Any body but "fail" is a success, an empty one too.
    LocalHttpServer mail;
    mail.setBody("/api/client/v1/sendResultToEmail.v2", "");
    setServiceConfig("MAIL_PORT", QString::number(mail.serverPort()));
    errorMsg = "kept";
    EXPECT_TRUE(session.sendRenderResultToEmail(errorMsg, taskId, "me@example.com"));
    // A success leaves the message alone, so a caller has to go by the return value and not by
    // whether the text is empty.
    EXPECT_EQ(errorMsg, "kept");
}

TEST(PreviewInfo, AddressesOfATaskAlsoFromAPoolThread)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    const QString taskId = world.submitTask();

    // The wait ends on the calling thread, whatever the GUI thread does.
    bool ok = false;
    QString errorMsg, previewUrl, progress;
    // The test's thread is blocked in join() while the request runs, so a request that needed this
    // thread's event loop would not come to an end. After the join, the results can be read
    // without a lock.
    std::thread caller([&] { ok = session.getTaskRenderPreviewUrls(taskId, errorMsg, previewUrl, progress); });
    caller.join();
    ASSERT_TRUE(ok) << errorMsg.toStdString();
    const QString base = world.service().addresses().webBase() + "/preview/" + taskId;
    EXPECT_EQ(previewUrl, base + "/preview.png");
    EXPECT_EQ(progress, base + "/progress.png");
    const QJsonObject fields = fieldsOf(world.recorded("/client/v1/previewUpload").front());
    // The request goes out as JSON, although the answer is read as a protobuf message, as the last
    // case of this test shows.
    EXPECT_EQ(fields.value("contentType").toString(), "application/json");
    EXPECT_EQ(fields.value("message").toObject(),
        (QJsonObject { { "version", 1 }, { "sessionKey", sessionKeyOf(world) }, { "taskId", taskId } }));

    LogCapture log;
    EXPECT_FALSE(session.getTaskRenderPreviewUrls("no-such-task", errorMsg, previewUrl, progress));
    EXPECT_EQ(errorMsg, "任务不存在");
    EXPECT_TRUE(log.contains(QStringLiteral("E 服务器返回错误:%1 任务不存在").arg(protocol::ErrorCode_ParameterError)));

    world.setFaults({ { "fail", QJsonObject { { "/client/v1/previewUpload", 1 } } } });
    EXPECT_FALSE(session.getTaskRenderPreviewUrls(taskId, errorMsg, previewUrl, progress));
    EXPECT_TRUE(errorMsg.startsWith(FormatNetworkError("获取预览图下载链接", ""))) << errorMsg.toStdString();

    // A third kind of failure next to the refusal and the transport error: the HTTP request
    // succeeds, but the body cannot be parsed. The caller gets it in the form of a network error,
    // and the log has the bare reason.
    LocalHttpServer garbage;
    garbage.setBody("/client/v1/previewUpload", QByteArray("\x0a\xff\xff\xff", 4));
    setServiceConfig("UPLOAD_CONFIG_PORT", QString::number(garbage.serverPort()));
    EXPECT_FALSE(session.getTaskRenderPreviewUrls(taskId, errorMsg, previewUrl, progress));
    EXPECT_EQ(errorMsg, FormatNetworkError("获取预览图下载链接", "序列化pb::GetTaskPreviewInfoResponse失败"));
    EXPECT_TRUE(log.contains("E 序列化pb::GetTaskPreviewInfoResponse失败"));
}

// The links carry the account so that the web site signs the user in: the
// stand-in's pages accept each one.
TEST(WebLinksAfterLogin, TheSiteSignsTheUserInByEachLink)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    Session& session = world.session();
    const QString taskId = world.submitTask();
    const QString token = QString::fromStdString(session.getAsset().basicasset().token());
    // The links below are compared with strings built from this token. Were it empty, they could
    // match without carrying any sign-in.
    ASSERT_FALSE(token.isEmpty());
    const QString base = world.service().addresses().webBase();
    const QString uid = QString::number(world.account().userId);

    // The parameter names differ between the two links: the recharge page takes the token as
    // sessionToken after the uid, the download takes it as token before the uid.
    EXPECT_EQ(session.getRechargeUrl(),
        base + "/member/passport/toPage?uid=" + uid + "&sessionToken=" + token + "&page=userPay");
    EXPECT_EQ(session.getSourceFileDownloadUrl(taskId),
        base + "/member/task/downloadsource?token=" + token + "&uid=" + uid + "&task_id=" + taskId);

    for (const QString& link : { session.getRechargeUrl(), session.getRenderTicketUrl(), session.getRechargeTicketUrl(),
             session.getUserManualUrl(), session.getDZPUrl() }) {
        QByteArray body;
        QString error;
        EXPECT_TRUE(Utils::simpleHttpGet(link, body, error, 1 << 20)) << link.toStdString() << " " << error.toStdString();
        // That the page loads is not enough, as a page may also be served to a visitor who is not
        // signed in. The text with the user's own id shows that the link signed in the right
        // account.
        EXPECT_TRUE(QString::fromUtf8(body).contains("已登录: " + uid)) << link.toStdString();
    }
    // For these three only the loading is checked; no signed-in user is expected on the page.
    for (const QString& link :
        { session.getActivityUrl(), session.getPasswordForgetUrl(), session.getVipLevelRuleUrl() }) {
        QByteArray body;
        QString error;
        EXPECT_TRUE(Utils::simpleHttpGet(link, body, error, 1 << 20)) << link.toStdString() << " " << error.toStdString();
    }
}
