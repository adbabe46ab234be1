// The upload configuration (gRPC, then HTTP) and the upload report against
// the stand-in, with its transport faults and refusals.
#include "account_registry.h"
#include "format_network_error.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "session_world.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Held in one place because the tests both expect it in the returned credentials and check that it
// stays out of the log.
const QString kSecret = "stand-in-secret-key";

// Handed to SessionWorld as its configuration step. The endpoint's host carries the label
// "cn-east_9" while the region field says "eu-1", so the region in an output shows which of the
// two it was taken from.
void useStorage(render_standin::StandinConfig& config)
{
    config.storage.endpoint = "https://bucket.cn-east_9.oss.example.test";
    config.storage.region = "eu-1";
    config.storage.accessKeyId = "stand-in-key-id";
    config.storage.accessKeySecret = kSecret;
    config.storage.uploadBucket = "scenes";
}

// The file size, 123456789012, does not fit in 32 bits, so a truncated value would show in the
// recorded request. The Chinese scene name and the quotes inside the render configuration do the
// same for encoding and escaping.
Session::GetUploadConfigInput sceneInput()
{
    Session::GetUploadConfigInput input;
    input.maxName = "办公室.max";
    input.maxFileSize = 123456789012;
    input.zipSize = 2048;
    input.zipMD5 = "0123456789abcdef0123456789abcdef";
    input.resourceKey = "upload/10001/0123456789abcdef0123456789abcdef.zip";
    input.renderConfig = R"({"CpuCoreNumber":48,"Cameras":[{"Name":"Camera01"}]})";
    input.targetMaxVersion = "2020";
    return input;
}

// Checks everything a successful answer must carry. The region is a parameter because it alone
// depends on the ENDPOINT_DOMAIN setting; the other values come straight from useStorage().
void expectStorage(const Session::GetUploadConfigOutput& output, const QString& region)
{
    EXPECT_TRUE(output.ok) << output.errorMessage.toStdString();
    EXPECT_TRUE(output.errorMessage.isEmpty());
    EXPECT_FALSE(output.taskId.isEmpty());
    EXPECT_EQ(output.accessKeyId, "stand-in-key-id");
    EXPECT_EQ(output.accessKeySecret, kSecret);
    EXPECT_EQ(output.bucket, "scenes");
    EXPECT_EQ(output.endpoint, "https://bucket.cn-east_9.oss.example.test");
    EXPECT_EQ(output.region, region);
}

// Matches by prefix because the text after it varies with the failure.
int countLines(const LogCapture& log, const QString& prefix)
{
    int count = 0;
    for (const QString& line : log.lines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

} // namespace

TEST(UploadConfig, OverGrpcWithTheInputAndTheRegionOfTheProvidersEndpoint)
{
    SessionWorld world(useStorage);
    // The setting selects which endpoints name their region in the host:
    // "bucket.cn-east_9.oss.example.test" ends in this domain, and the label before it,
    // "cn-east_9", becomes the region.
    setServiceConfig("ENDPOINT_DOMAIN", "oss.example.test");
    ASSERT_TRUE(world.loginDefault());
    LogCapture log;
    const Session::GetUploadConfigOutput output = world.session().getUploadConfig(sceneInput());
    expectStorage(output, "cn-east_9");
    // The gRPC answer was enough, so the web host must not have been asked.
    EXPECT_TRUE(world.recorded("/client/v2/uploadConfigure").isEmpty());
    EXPECT_EQ(log.lines().filter("获取上传配置").size(), 1);

    const QJsonObject fields = world.recorded("rpcQNUploadConfig").front().value("fields").toObject();
    // Numbers and strings are distinct in this comparison: version is the number 1, whereas the
    // sizes must arrive as the strings "2048" and "123456789012".
    const QJsonObject expected {
        { "version", 1 },
        { "userId", world.account().userId },
        { "token", QString::fromStdString(world.session().getAsset().basicasset().token()) },
        { "maxName", "办公室.max" },
        { "zipMD5", "0123456789abcdef0123456789abcdef" },
        { "zipSize", "2048" },
        { "resourceKey", "upload/10001/0123456789abcdef0123456789abcdef.zip" },
        { "renderConfig", R"({"CpuCoreNumber":48,"Cameras":[{"Name":"Camera01"}]})" },
        { "targetMaxVersion", "2020" },
        { "maxFileSize", "123456789012" },
        { "taskStorageType", "Storage_OSS" },
        { "clientVersion", "5.0.0.1" },
    };
    // Whole objects are compared, so an additional field fails the test just as a missing one
    // does.
    EXPECT_EQ(fields, expected);
    EXPECT_FALSE(log.mentions(kSecret));

    // The same session asks again after the setting changed. The endpoint no longer ends in the
    // configured domain, so the region falls back to the "eu-1" the service sent.
    setServiceConfig("ENDPOINT_DOMAIN", "other-provider.test");
    expectStorage(world.session().getUploadConfig(sceneInput()), "eu-1");
}

TEST(UploadConfig, FallsBackToTheWebHostAfterAGrpcTransportFailure)
{
    SessionWorld world(useStorage);
    setServiceConfig("ENDPOINT_DOMAIN", "no-such-provider.test");
    ASSERT_TRUE(world.loginDefault());
    // The value is the number of calls to fail: 1 hits the first gRPC request, and -1, used
    // further down, hits each one.
    world.setFaults({ { "fail", QJsonObject { { "rpcQNUploadConfig", 1 } } } });
    LogCapture log;
    expectStorage(world.session().getUploadConfig(sceneInput()), "eu-1");
    // The attempt line is logged once although two requests went out, so gRPC and its HTTP
    // fallback count together as one attempt.
    EXPECT_EQ(log.lines().filter("获取上传配置").size(), 1) << "one attempt";
    // 14 is gRPC's UNAVAILABLE status.
    EXPECT_TRUE(log.contains("E gRPC 错误: 14 stand-in fault: transport failure"));

    const QList<QJsonObject> http = world.recorded("/client/v2/uploadConfigure");
    ASSERT_EQ(http.size(), 1);
    const QJsonObject fields = http.front().value("fields").toObject();
    EXPECT_EQ(fields.value("contentType").toString(), "application/json");
    EXPECT_EQ(fields.value("httpMethod").toString(), "POST");
    // The web interface spells its keys differently from the gRPC message, with mixed capitals,
    // and sends the storage type as the number 1 instead of "Storage_OSS". JSON keys are
    // case-sensitive, so the spelling must stay exactly so.
    const QJsonObject expected {
        { "clientVersion", "5.0.0.1" },
        { "UserId", world.account().userId },
        { "token", QString::fromStdString(world.session().getAsset().basicasset().token()) },
        { "MaxName", "办公室.max" },
        { "ZipMd5", "0123456789abcdef0123456789abcdef" },
        { "resourcekey", "upload/10001/0123456789abcdef0123456789abcdef.zip" },
        { "RenderConfig", R"({"CpuCoreNumber":48,"Cameras":[{"Name":"Camera01"}]})" },
        { "targetmaxVersion", "2020" },
        { "ZipSize", "2048" },
        { "MaxFileSize", "123456789012" },
        { "taskstoragetype", 1 },
    };
    EXPECT_EQ(fields.value("json").toObject(), expected);
    EXPECT_FALSE(log.mentions(kSecret));
}

TEST(UploadConfig, ARefusalEndsTheAttemptsWithTheServicesText)
{
    // httpRequests tells where the refusal came from: 0 means gRPC answered and HTTP was not
    // tried, 1 means gRPC failed in transport and the web host refused.
    struct Case
    {
        const char* name;
        QJsonObject faults;
        bool emptySceneName;
        QString errorMessage;
        int httpRequests;
        QString logLine;
    };
    // The last two rows fail gRPC with -1 to get to the web host, which can refuse in two ways:
    // with a false result, or with a code other than 1. Each way has its own log line.
    const Case cases[] = {
        { "gRPC refused", { { "refuse", QJsonObject { { "rpcQNUploadConfig", "余额不足" } } } }, false, "余额不足", 0,
            QStringLiteral("E 服务器返回错误: %1 余额不足 余额不足").arg(protocol::ErrorCode_InternalServerError) },
        { "HTTP result false",
            { { "fail", QJsonObject { { "rpcQNUploadConfig", -1 } } },
                { "refuse", QJsonObject { { "/client/v2/uploadConfigure", "接口维护" } } } },
            false, "接口维护", 1, "E 接口错误 接口维护" },
        { "HTTP code not 1", { { "fail", QJsonObject { { "rpcQNUploadConfig", -1 } } } }, true,
            "参数错误: 缺少场景名或资源路径", 1,
            QStringLiteral("E 服务器返回错误 %1 参数错误: 缺少场景名或资源路径")
                .arg(protocol::ErrorCode_ParameterError) },
    };
    for (const Case& c : cases) {
        // A new world for each case keeps the request counts and the faults of one row out of the
        // next.
        SessionWorld world(useStorage);
        ASSERT_TRUE(world.loginDefault());
        world.setFaults(c.faults);
        Session::GetUploadConfigInput input = sceneInput();
        if (c.emptySceneName)
            input.maxName.clear();
        LogCapture log;
        const Session::GetUploadConfigOutput output = world.session().getUploadConfig(input);
        EXPECT_FALSE(output.ok) << c.name;
        EXPECT_EQ(output.errorMessage, c.errorMessage) << c.name;
        // Exactly one request, because a refusal is final, while a transport failure would be
        // tried again.
        EXPECT_EQ(world.recorded("rpcQNUploadConfig").size(), 1) << c.name;
        EXPECT_EQ(world.recorded("/client/v2/uploadConfigure").size(), c.httpRequests) << c.name;
        EXPECT_TRUE(log.contains(c.logLine)) << c.name << "\n" << log.lines().join('\n').toStdString();
    }
}

TEST(UploadConfig, SixtyAttemptsWhenBothTransportsFail)
{
    SessionWorld world(useStorage);
    ASSERT_TRUE(world.loginDefault());
    // Both transports must fail: an answer from either one, even a refusal, would end the attempts
    // early.
    world.setFaults({ { "fail", QJsonObject { { "rpcQNUploadConfig", -1 }, { "/client/v2/uploadConfigure", -1 } } } });
    LogCapture log;
    const Session::GetUploadConfigOutput output = world.session().getUploadConfig(sceneInput());
    EXPECT_FALSE(output.ok);
    EXPECT_TRUE(output.taskId.isEmpty());
    EXPECT_EQ(world.recorded("rpcQNUploadConfig").size(), 60);
    EXPECT_EQ(world.recorded("/client/v2/uploadConfigure").size(), 60);
    // Attempts are numbered from 0, so the sixtieth logs 59 and a line with 60 would mean one
    // attempt too many.
    EXPECT_TRUE(log.contains("I 获取上传配置: 59"));
    EXPECT_FALSE(log.contains("I 获取上传配置: 60"));
    // Formatting with an empty detail gives the fixed beginning of the message. The detail after
    // it comes from the HTTP failure, the later of the two in an attempt.
    EXPECT_TRUE(output.errorMessage.startsWith(FormatNetworkError("获取上传配置", "")));
    EXPECT_TRUE(output.errorMessage.contains("Service Unavailable")) << output.errorMessage.toStdString();
    EXPECT_EQ(countLines(log, "E 请求失败: "), 60);
}

TEST(UploadConfig, AnAnswerWhoseLengthIsNotAnnouncedFailsTheLengthTest)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    // With gRPC failing throughout, each attempt has to go through the web host set up below.
    world.setFaults({ { "fail", QJsonObject { { "rpcQNUploadConfig", -1 } } } });
    LocalHttpServer webHost;
    // The reply has no Content-Length header and ends by closing the connection. Its body is valid
    // and says true, so only the length test can reject it.
    webHost.setRawResponse(
        "/client/v2/uploadConfigure", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"result\":true,\"data\":{}}");
    setServiceConfig("UPLOAD_CONFIG_PORT", QString::number(webHost.serverPort()));
    LogCapture log;
    const Session::GetUploadConfigOutput output = world.session().getUploadConfig(sceneInput());
    EXPECT_FALSE(output.ok);
    EXPECT_EQ(output.errorMessage, FormatNetworkError("获取上传配置", "Content-Length验证失败"));
    // A failed length test is retried like a transport failure, up to the same sixty attempts.
    EXPECT_EQ(log.lines().filter("获取上传配置: ").size(), 60);
    // The network layer may send a request again on a connection the server closed.
    EXPECT_GE(webHost.requestedPaths().size(), 60);
    // The body is 25 bytes long and the missing header counts as 0, hence the mismatch.
    EXPECT_TRUE(log.mentions("E 读取失败, 接收到的数据长度 25 不等于响应头的Content-Length 0 0 "));
}

TEST(UploadReport, AcceptedAtTheThirdAttemptPostsOnePoll)
{
    SessionWorld world;
    ASSERT_TRUE(world.loginDefault());
    const Session::GetUploadConfigOutput output = world.session().getUploadConfig(sceneInput());
    ASSERT_TRUE(output.ok);
    // The first two reports fail and the third gets through, which gives the three records
    // expected below.
    world.setFaults({ { "fail", QJsonObject { { "rpcQNUploadSucceedNotify", 2 } } } });
    // Drops what login and configuration recorded, so the counts below start at zero.
    world.clearRecord();
    // Filled beforehand to show that success clears the text and does not merely leave it
    // untouched.
    QString errorMsg = "stale";
    EXPECT_TRUE(world.session().notifyLbsTaskUploadSuccess(output.taskId, errorMsg));
    EXPECT_TRUE(errorMsg.isEmpty());
    const QList<QJsonObject> reports = world.recorded("rpcQNUploadSucceedNotify");
    ASSERT_EQ(reports.size(), 3);
    // The token as the stand-in issued it: getAsset() would start the regular
    // polls, whose snapshots a busy machine lets mingle with the one counted here.
    EXPECT_EQ(reports.last().value("fields").toObject(),
        (QJsonObject { { "version", 1 }, { "userId", world.account().userId },
            { "token", world.service().accounts().token(world.account().userId) }, { "taskId", output.taskId } }));
    // The poll runs apart from the call that triggered it, so its effect has to be waited for. A
    // status other than 0 means the snapshot with the new task has arrived.
    ASSERT_TRUE(waitUntil([&] { return world.session().getTaskStatus(output.taskId) != 0; }))
        << "the extra poll brings the new task";
    EXPECT_EQ(world.recorded("rpcSyncAssert").size(), 1);
}

TEST(UploadReport, ARefusalOrSixtyTransportFailuresEndItWithFalse)
{
    struct Case
    {
        const char* name;
        QJsonObject faults;
        bool knownTask;
        int attempts;
        QString errorMsg;
    };
    const Case cases[] = {
        { "unknown task", {}, false, 1, "任务不存在" },
        { "refused", { { "refuse", QJsonObject { { "rpcQNUploadSucceedNotify", "文件校验失败" } } } }, true, 1,
            "文件校验失败" },
        { "transport", { { "fail", QJsonObject { { "rpcQNUploadSucceedNotify", -1 } } } }, true, 60,
            FormatNetworkError("通知服务器任务上传完成", "stand-in fault: transport failure") },
    };
    for (const Case& c : cases) {
        SessionWorld world;
        ASSERT_TRUE(world.loginDefault());
        const QString taskId = c.knownTask ? world.session().getUploadConfig(sceneInput()).taskId : "no-such-task";
        world.setFaults(c.faults);
        // Comes after the configuration request and the login, so that a poll seen below can only
        // follow from the report.
        world.clearRecord();
        QString errorMsg;
        EXPECT_FALSE(world.session().notifyLbsTaskUploadSuccess(taskId, errorMsg)) << c.name;
        EXPECT_EQ(errorMsg, c.errorMsg) << c.name;
        EXPECT_EQ(world.recorded("rpcQNUploadSucceedNotify").size(), c.attempts) << c.name;
        // Absence can only be checked for a limited time: a poll that shows up within 100 ms fails
        // the case.
        EXPECT_FALSE(
            waitUntil([&] { return !world.recorded("rpcSyncAssert").isEmpty(); }, std::chrono::milliseconds(100)))
            << c.name << ": no poll";
    }
}
