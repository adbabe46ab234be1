// Discovery, channels, key exchange and log-in against the render service
// stand-in on loopback.
#include "blocking_http.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "session_world.h"
#include "test_env.h"
#include "test_proxy.h"
#include "web_links.h"

#include "protocol.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// A loopback port on which nothing listens.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QByteArray addrJson(const QString& bs, const QString& lbs, bool withLbs = true)
{
    QJsonObject document { { "bs", bs } };
    if (withLbs)
        document.insert("lbs", lbs);
    return QJsonDocument(document).toJson();
}

QString closedTarget()
{
    return QStringLiteral("127.0.0.1:%1").arg(closedPort());
}

} // namespace

TEST(Discovery, CandidatesInOrderWhenTheHostDoesNotResolve)
{
    SessionWorld world;
    LocalHttpServer documents;
    documents.setBody("/a/service/addr.json", addrJson("10.0.0.1:1", "10.0.0.1:2"), "application/json");
    documents.setBody("/b/service/addr.json", "[\"not an object\"]", "application/json");
    setServiceConfig("WEB_HOST", "no-such-host.invalid");
    setServiceConfig("DISCOVERY_URL_1", documents.url("/a/service/addr.json"));
    setServiceConfig("DISCOVERY_URL_2", documents.url("/b/service/addr.json"));

    LogCapture log;
    const Session::CandidateList candidates = world.session().serverGrpcAddr();
    EXPECT_EQ(candidates, (Session::CandidateList { { "10.0.0.1:1", "10.0.0.1:2" }, { "", "" } }));
    EXPECT_TRUE(log.contains("W 域名解析失败no-such-host.invalid"));

    setServiceConfig("WEB_HOST", "127.0.0.1");
    setServiceConfig("DISCOVERY_URL_2", documents.url("/missing/service/addr.json"));
    EXPECT_EQ(world.session().serverGrpcAddr(),
        (Session::CandidateList { { "127.0.0.1:" + QString::number(world.service().addresses().business),
                                      "127.0.0.1:" + QString::number(world.service().addresses().file) },
            { "10.0.0.1:1", "10.0.0.1:2" } }));
    EXPECT_TRUE(log.mentions(documents.url("/missing/service/addr.json")));
}

// A discovery document that never comes is given up after the time-out:
// the log-in is not held for good.
TEST(Discovery, AStalledDocumentIsGivenUpAfterTheTimeOut)
{
    SessionWorld world;
    setServiceConfig("WEB_HOST", "no-such-host.invalid");
    world.setFaults({ { "stall", QJsonObject { { "/service/addr.json", 3000 } } } });
    BlockingHttp::setTimeout(std::chrono::milliseconds(200));
    LogCapture log;
    const Session::CandidateList candidates = world.session().serverGrpcAddr();
    BlockingHttp::setTimeout(std::chrono::seconds(30));
    // Waited for in full, the documents would have come.
    EXPECT_TRUE(candidates.isEmpty());
    EXPECT_TRUE(log.mentions("请求超时"));
}

// IPv6 targets carry brackets, so that gRPC and URLs can tell the port apart.
TEST(Discovery, AnIpv6WebHostGivesBracketedTargets)
{
    SessionWorld world;
    setServiceConfig("WEB_HOST", "::1");
    setServiceConfig("DISCOVERY_URL_1", "");
    setServiceConfig("DISCOVERY_URL_2", "");
    const Session::CandidateList candidates = world.session().serverGrpcAddr();
    ASSERT_FALSE(candidates.isEmpty());
    EXPECT_EQ(candidates.first().first, "[::1]:" + QString::number(world.service().addresses().business));
    EXPECT_EQ(webHostRequestUrl(5000, "/a"), "http://[::1]:5000/a");
}

TEST(Discovery, NoSourceLeftFailsTheLoginAtOnce)
{
    SessionWorld world;
    setServiceConfig("WEB_HOST", "no-such-host.invalid");
    setServiceConfig("DISCOVERY_URL_1", "http://127.0.0.1:" + QString::number(closedPort()) + "/service/addr.json");
    setServiceConfig("DISCOVERY_URL_2", "http://127.0.0.1:" + QString::number(closedPort()) + "/service/addr.json");
    QString errorMsg = "kept";
    LogCapture log;
    EXPECT_FALSE(world.session().login(world.account().phone, world.account().password, errorMsg));
    // A channel tried logs whether it came up or timed out.
    EXPECT_FALSE(log.mentions("连接BS超时") || log.mentions("BS连接成功")) << "no channel is waited for\n"
                                                                           << log.lines().join('\n').toStdString();
    EXPECT_EQ(errorMsg, "kept");
    EXPECT_FALSE(world.session().alreadyLogin());
    EXPECT_TRUE(world.recordedAll().isEmpty());
}

// The web host's pair is closed, the first document names a closed pair, the
// second one names the stand-in: the log-in goes through on the third pair.
TEST(Discovery, FallsThroughEachCandidateToTheSecondDocument)
{
    SessionWorld world;
    setServiceConfig("BUSINESS_PORT", QString::number(closedPort()));
    LocalHttpServer documents;
    documents.setBody("/service/addr.json", addrJson(closedTarget(), closedTarget()), "application/json");
    setServiceConfig("DISCOVERY_URL_1", documents.url("/service/addr.json"));

    LogCapture log;
    ASSERT_TRUE(world.loginDefault());
    QStringList channelLines;
    for (const QString& line : log.lines())
        if (line.contains("连接"))
            channelLines.append(line);
    EXPECT_EQ(channelLines, (QStringList { "E 连接BS超时", "E 连接BS超时", "I BS连接成功", "I LBS连接成功" }));
    EXPECT_EQ(world.recorded("rpcLogin").size(), 1);
}

// The first pair's business server is up but the document names no file
// server: both stubs are made on the second pair, a second stand-in.
TEST(Discovery, ADocumentWithoutAFileServerMovesBothStubsToTheNextPair)
{
    SessionWorld second;
    SessionWorld world;
    setServiceConfig("WEB_HOST", "no-such-host.invalid");
    LocalHttpServer documents;
    documents.setBody("/one/service/addr.json", addrJson(world.businessTarget(), "", false), "application/json");
    documents.setBody(
        "/two/service/addr.json", addrJson(second.businessTarget(), second.fileTarget()), "application/json");
    setServiceConfig("DISCOVERY_URL_1", documents.url("/one/service/addr.json"));
    setServiceConfig("DISCOVERY_URL_2", documents.url("/two/service/addr.json"));

    LogCapture log;
    ASSERT_TRUE(world.loginDefault());
    EXPECT_TRUE(log.contains("E 连接LBS超时"));
    EXPECT_TRUE(world.recorded("rpcExchangePublicKey").isEmpty());
    EXPECT_EQ(second.recorded("rpcLogin").size(), 1);

    // The upload configuration goes through the second pair's file server.
    Session::GetUploadConfigInput input;
    input.maxName = "scene.max";
    input.resourceKey = "upload/10001/abc.zip";
    EXPECT_TRUE(world.session().getUploadConfig(input).ok);
    EXPECT_EQ(second.recorded("rpcQNUploadConfig").size(), 1);
    EXPECT_TRUE(world.recorded("rpcQNUploadConfig").isEmpty());
}

TEST(Discovery, ASecondLoginFindsTheServersAgainAndReplacesTheStubs)
{
    SessionWorld first;
    ASSERT_TRUE(first.loginDefault());
    SessionWorld second; // now the configuration names the second stand-in
    QString errorMsg;
    ASSERT_TRUE(first.session().login(second.account().phone, second.account().password, errorMsg));
    QMap<QString, QString> horn, adv;
    EXPECT_TRUE(first.session().getNewsMessage(horn, adv));
    EXPECT_EQ(second.recorded("rpcLoginSyn").size(), 1);
    EXPECT_TRUE(first.recorded("rpcLoginSyn").isEmpty());
}

TEST(Login, SucceedsWithMaskedCredentialsAndKeepsUserAndSnapshot)
{
    SessionWorld world([](render_standin::StandinConfig& config) {
        config.accounts.front().phone = QStringLiteral("电话13800000000");
        config.accounts.front().nickName = QStringLiteral("小明");
        config.accounts.front().balance = 42.5f;
    });
    LogCapture log;
    QString errorMsg;
    ASSERT_TRUE(world.loginDefault(&errorMsg)) << errorMsg.toStdString();
    Session& session = world.session();
    EXPECT_TRUE(session.alreadyLogin());
    EXPECT_EQ(session.getUserId(), world.account().userId);
    EXPECT_FLOAT_EQ(session.getUserBalance(), 42.5f);
    EXPECT_EQ(session.getAsset().basicasset().nickname(), "小明");

    const QList<QJsonObject> exchange = world.recorded("rpcExchangePublicKey");
    ASSERT_EQ(exchange.size(), 1);
    const QJsonObject exchangeFields = exchange.front().value("fields").toObject();
    EXPECT_EQ(exchangeFields.value("version").toInt(), 1);
    EXPECT_FALSE(exchangeFields.contains("sessionKey"));
    const QByteArray clientKey = QByteArray::fromBase64(exchangeFields.value("key").toString().toLatin1());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromLatin1(clientKey)).hasMatch());

    const QList<QJsonObject> login = world.recorded("rpcLogin");
    ASSERT_EQ(login.size(), 1);
    const QJsonObject fields = login.front().value("fields").toObject();
    EXPECT_EQ(fields.value("version").toInt(), 1);
    EXPECT_EQ(fields.value("loginType").toString(), "LoginType_MRVN");
    EXPECT_EQ(fields.value("loginMethod").toString(), "LoginMethod_NamePwd");
    EXPECT_EQ(fields.value("clientVersion").toString(), "5.0.0.1");
    EXPECT_EQ(fields.value("mac").toString(), session.getMacAddr());
    EXPECT_FALSE(fields.contains("authKey"));
    const QByteArray maskedPhone = QByteArray::fromBase64(fields.value("telephoneNumber").toString().toLatin1());
    EXPECT_EQ(maskedPhone.size(), world.account().phone.toUtf8().size());
    EXPECT_NE(maskedPhone, world.account().phone.toUtf8());

    // A few polls, heartbeat included, and requests that carry the keys.
    world.submitTask();
    world.step();
    int interval = 0;
    session.syncAssetOnce(interval);
    world.advanceClock(301);
    session.syncAssetOnce(interval);
    QMap<QString, QString> horn, adv;
    session.getNewsMessage(horn, adv);
    QString previewUrl, progress;
    session.getTaskRenderPreviewUrls("t", errorMsg, previewUrl, progress);
    ASSERT_FALSE(world.recorded("rpcClientHebertRenderTask").isEmpty());
    const QString sessionKey = fields.value("sessionKey").toString();
    ASSERT_FALSE(sessionKey.isEmpty());
    for (const QString& secret : { world.account().password, world.account().phone, sessionKey,
             QString::fromStdString(session.getAsset().basicasset().token()) })
        EXPECT_FALSE(log.mentions(secret)) << "a secret reached the log: " << secret.toStdString();
}

TEST(Login, EachFailureWithItsTextAndLogLine)
{
    struct Case
    {
        const char* name;
        QJsonObject faults;
        QString password;
        QString errorMsg; // "kept": the caller's text stays
        QString logLine;
    };
    const Case cases[] = {
        { "wrong password", {}, "wrong", "账号或密码错误", "E 服务器返回错误: 账号或密码错误" },
        { "key exchange refused", { { "refuse", QJsonObject { { "rpcExchangePublicKey", "密钥交换被拒绝" } } } }, "",
            "kept", "E 服务器相应错误: 密钥交换被拒绝" },
        { "key exchange fails in transport", { { "fail", QJsonObject { { "rpcExchangePublicKey", 1 } } } }, "", "kept",
            "E gRPC 错误: stand-in fault: transport failure" },
        { "login fails in transport", { { "fail", QJsonObject { { "rpcLogin", 1 } } } }, "", "",
            "E gRPC 错误: stand-in fault: transport failure" },
        { "login refused", { { "refuse", QJsonObject { { "rpcLogin", "服务维护中" } } } }, "", "服务维护中",
            "E 服务器返回错误: 服务维护中" },
        // Masking needs a key: the credentials never go out in clear.
        { "empty key", { { "emptyKey", true } }, "", "kept", "E 服务器相应错误: 密钥为空" },
    };
    for (const Case& c : cases) {
        SessionWorld world;
        world.setFaults(c.faults);
        LogCapture log;
        QString errorMsg = "kept";
        const QString password = c.password.isEmpty() ? world.account().password : c.password;
        EXPECT_FALSE(world.session().login(world.account().phone, password, errorMsg)) << c.name;
        EXPECT_EQ(errorMsg, c.errorMsg) << c.name;
        EXPECT_TRUE(log.contains(c.logLine)) << c.name << "\n" << log.lines().join('\n').toStdString();
        EXPECT_FALSE(world.session().alreadyLogin()) << c.name;
        if (c.errorMsg == "kept") {
            EXPECT_TRUE(world.recorded("rpcLogin").isEmpty()) << c.name << ": no credentials after a failed exchange";
        }
    }
}

// Behind a proxy that cannot be reached, the log and the log-in's error name
// it, without its credentials, instead of blaming the service's address.
TEST(Login, AProxyThatCannotBeReachedIsNamed)
{
    SessionWorld world;
    const int port = closedPort();
    const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const TestEnv::ScopedEnv variable("http_proxy", QStringLiteral("http://vantrel:s3cret@127.0.0.1:%1").arg(port));
    // The servers by names only a proxy could reach; the document itself
    // lies on loopback, which is reached straight.
    LocalHttpServer documents;
    documents.setBody("/service/addr.json", addrJson("bs.vtl.test:48750", "lbs.vtl.test:8070"), "application/json");
    setServiceConfig("WEB_HOST", "no-such-host.invalid");
    setServiceConfig("DISCOVERY_URL_1", documents.url("/service/addr.json"));
    setServiceConfig("DISCOVERY_URL_2", documents.url("/service/addr.json"));

    LogCapture log;
    QString errorMsg;
    EXPECT_FALSE(world.session().login(world.account().phone, world.account().password, errorMsg));
    EXPECT_EQ(errorMsg, "经代理服务器 " + proxy + " 未能连接服务器");
    EXPECT_TRUE(log.contains("E 经代理 " + proxy + " 连接 bs.vtl.test:48750 失败"))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("E 连接BS超时"));
    EXPECT_FALSE(log.mentions("s3cret"));
}

// Behind a proxy that asks for credentials, the channels' CONNECT carries
// those of the proxy's address, and the log-in goes through, naming none of
// them in the log.
TEST(Login, GoesThroughAProxyThatAsksForCredentials)
{
    SessionWorld world;
    TestProxy proxy;
    proxy.requireCredentials("vantrel", "s3cret!");
    const TestEnv::ScopedEnv variable("http_proxy", proxy.url("vantrel:s3cret%21"));
    // The servers by names only the proxy can reach; the document lies on
    // loopback.
    const QString business = "bs.vtl.test:" + QString::number(world.service().addresses().business);
    const QString file = "lbs.vtl.test:" + QString::number(world.service().addresses().file);
    LocalHttpServer documents;
    documents.setBody("/service/addr.json", addrJson(business, file), "application/json");
    setServiceConfig("WEB_HOST", "no-such-host.invalid");
    setServiceConfig("DISCOVERY_URL_1", documents.url("/service/addr.json"));
    setServiceConfig("DISCOVERY_URL_2", documents.url("/service/addr.json"));

    LogCapture log;
    QString errorMsg;
    EXPECT_TRUE(world.session().login(world.account().phone, world.account().password, errorMsg))
        << errorMsg.toStdString();
    EXPECT_TRUE(proxy.saw("CONNECT " + business.toLatin1()));
    EXPECT_FALSE(log.mentions("s3cret"));
}

TEST(Login, AnEmptyPasswordSendsNoPasswordField)
{
    SessionWorld world;
    QString errorMsg;
    EXPECT_FALSE(world.session().login(world.account().phone, "", errorMsg));
    ASSERT_EQ(world.recorded("rpcLogin").size(), 1);
    EXPECT_FALSE(world.recorded("rpcLogin").front().value("fields").toObject().contains("password"));
    EXPECT_EQ(errorMsg, "账号或密码错误");
}
