// The stand-in's gRPC methods, called through the generated client stubs.
#include "standin_harness.h"

#include "account_registry.h"
#include "fault_switches.h"
#include "render_simulator.h"
#include "request_recorder.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Cam01 leaves its size out and Cam02 gives one, so both forms are sent. Tests depend on there
// being two cameras, for the subtask names and for the cost of 12.
const char* kTwoCameras = R"({"Cameras":[{"Name":"Cam01"},{"Name":"Cam02","Width":800,"Height":600}]})";

// The one task of a poll answer's task part.
const protocol::TaskAssetEntity& onlyTask(const protocol::AssetSyncResponse& answer)
{
    EXPECT_EQ(answer.asset().taskasset().taskentity().size(), 1);
    // The reference points into answer, so a temporary poll answer may be passed only when the
    // result is used within the same expression.
    return answer.asset().taskasset().taskentity().begin()->second;
}

// gtest builds a new fixture object for each test, so each one talks to a service instance of its
// own. Exact counts, such as a single recorded login, depend on that.
class StandinGrpc : public ::testing::Test
{
protected:
    StandinHarness harness;

    // A logged-in user with one reported task.
    std::string reportedTask(const StandinHarness::Login& login)
    {
        // It takes two calls to make a task visible: the configuration opens it and gives its id,
        // the report queues it. Repeated calls send the same resource key, so tasks are told apart
        // by id.
        const auto config = harness.uploadConfig(login, kTwoCameras, "upload/10001/a.zip");
        EXPECT_EQ(config.basicresponse().code(), 1);
        EXPECT_EQ(harness.report(login, config.taskid()).basicresponse().code(), 1);
        return config.taskid();
    }
};

TEST_F(StandinGrpc, keyExchangeGivesAFreshSessionKeyAndANonEmptyServerKey)
{
    // Each loginDefault runs its own key exchange, which gives two session keys to compare.
    const auto first = harness.loginDefault();
    const auto second = harness.loginDefault();
    ASSERT_TRUE(first.status.ok());
    EXPECT_EQ(first.sessionKey.size(), 32u);
    EXPECT_EQ(first.sessionKey.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(first.serverKey.empty());
    EXPECT_NE(first.sessionKey, second.sessionKey);

    vantrelRPC::ExchangePublicKeyRequest withoutKey;
    withoutKey.set_version(1);
    vantrelRPC::ExchangePublicKeyResponse refused;
    // The refusal travels inside the reply: the call itself ends OK, and the code and the missing
    // session key show that no exchange took place.
    ASSERT_TRUE(harness.business().rpcExchangePublicKey(StandinHarness::context().get(), withoutKey, &refused).ok());
    EXPECT_NE(refused.basic().code(), 1);
    EXPECT_TRUE(refused.sessionkey().empty());
}

TEST_F(StandinGrpc, loginChecksTheUnmaskedCredentials)
{
    struct Case
    {
        const char* phone;
        const char* password;
        int code;
    };
    // A wrong password, an unknown phone and an empty password share code 8, so the answer does
    // not tell which field was at fault.
    const Case cases[] = {
        { "13800000000", "vantrel-test", 1 },
        { "13800000000", "wrong", 8 },
        { "13900000000", "vantrel-test", 8 },
        { "13800000000", "", 8 },
    };
    for (const Case& c : cases) {
        const auto login = harness.login(c.phone, c.password);
        ASSERT_TRUE(login.status.ok());
        EXPECT_EQ(login.code, c.code) << c.phone << " " << c.password;
        // The message must be empty exactly when the code is 1: a refusal has to explain itself
        // and a success carries no text.
        EXPECT_EQ(login.msg.empty(), c.code == 1);
    }

    // The credentials unmasked, as a client that forgets the masking sends them.
    vantrelRPC::ExchangePublicKeyRequest exchange;
    exchange.set_key("k");
    vantrelRPC::ExchangePublicKeyResponse keys;
    ASSERT_TRUE(harness.business().rpcExchangePublicKey(StandinHarness::context().get(), exchange, &keys).ok());
    vantrelRPC::LoginOrRegisterRequest plain;
    plain.set_sessionkey(keys.sessionkey());
    plain.set_logintype(protocol::LoginType_MRVN);
    plain.set_loginmethod(protocol::LoginMethod_NamePwd);
    plain.set_telephonenumber("13800000000");
    plain.set_password("vantrel-test");
    protocol::LoginOrRegisterResponse answer;
    ASSERT_TRUE(harness.business().rpcLogin(StandinHarness::context().get(), plain, &answer).ok());
    // Code 8, not the 6 of an unknown session, shows that the exchange with the one-letter key was
    // accepted and that the unmasked credentials alone were refused.
    EXPECT_EQ(answer.basic().code(), 8);

    // A session key that no exchange gave.
    plain.set_sessionkey("00000000000000000000000000000000");
    ASSERT_TRUE(harness.business().rpcLogin(StandinHarness::context().get(), plain, &answer).ok());
    // The credentials in this request are still unmasked and would earn an 8 by themselves, so a 6
    // shows that the session is checked before them.
    EXPECT_EQ(answer.basic().code(), 6);
}

TEST_F(StandinGrpc, loginAnswersTheWholeSnapshot)
{
    const auto login = harness.loginDefault();
    ASSERT_EQ(login.code, 1);
    EXPECT_EQ(login.userId, 10001);
    const protocol::Asset& asset = login.asset;
    EXPECT_TRUE(asset.isdirty());
    ASSERT_TRUE(asset.has_basicasset() && asset.has_taskasset() && asset.has_messageasset() && asset.has_ticketasset());
    // needcover makes the client replace its stored part instead of merging into it, which a
    // complete snapshot needs so that nothing from an earlier login stays behind.
    EXPECT_TRUE(asset.basicasset().needcover());
    EXPECT_EQ(asset.basicasset().token().size(), 32u);
    EXPECT_FLOAT_EQ(asset.basicasset().balance(), 100);
    EXPECT_EQ(asset.basicasset().nickname(), u8"测试用户");
    EXPECT_EQ(QString::fromStdString(asset.basicasset().avatar()).left(7), "http://");
    EXPECT_TRUE(asset.taskasset().needcover());
}

TEST_F(StandinGrpc, refusedLoginCarriesTheFaultMessage)
{
    // refuse maps a method name to the text its refusal carries. The key exchange is not named, so
    // it goes through and the login itself is what gets refused.
    harness.service().faults().merge({ { "refuse", QJsonObject { { "rpcLogin", QString::fromUtf8("账号已冻结") } } } });
    const auto login = harness.loginDefault();
    EXPECT_NE(login.code, 1);
    EXPECT_EQ(login.msg, u8"账号已冻结");
}

TEST_F(StandinGrpc, pollAnswersOnlyWhatChangedAtTheServersPace)
{
    const auto login = harness.loginDefault();
    // The login has already handed over the whole snapshot, so a poll right after it has nothing
    // to add and its asset is not dirty.
    const auto quiet = harness.poll(login.sessionKey);
    EXPECT_EQ(quiet.basic().code(), 1);
    EXPECT_EQ(quiet.loadingseconds(), 5);
    EXPECT_FALSE(quiet.asset().isdirty());

    // The account starts with 100, so this charge leaves 100 - 100 = 0.
    harness.service().accounts().charge(login.userId, 100.0f);
    const auto charged = harness.poll(login.sessionKey);
    ASSERT_TRUE(charged.asset().isdirty());
    EXPECT_TRUE(charged.asset().basicasset().isdirty());
    EXPECT_TRUE(charged.asset().basicasset().needcover()); // a balance of 0 must replace the stored one
    EXPECT_FLOAT_EQ(charged.asset().basicasset().balance(), 0);
    EXPECT_FALSE(charged.asset().has_taskasset());
    // A change is handed out once: the poll above took it, so the next one is quiet again.
    EXPECT_FALSE(harness.poll(login.sessionKey).asset().isdirty());
}

TEST_F(StandinGrpc, pollTellsWhenTheLoginIsNoLongerValid)
{
    const auto first = harness.loginDefault();
    // A second login of the same account ends the first session. Its key is then answered with 17,
    // while a key that no exchange gave gets 6.
    const auto second = harness.loginDefault();
    EXPECT_EQ(harness.poll(first.sessionKey).basic().code(), 17);
    EXPECT_EQ(harness.poll(second.sessionKey).basic().code(), 1);
    EXPECT_EQ(harness.poll("never-exchanged").basic().code(), 6);

    // pollCodeAfter counts the polls let through before pollCode takes over: with 1, the first
    // poll still answers 1 and the second answers 6.
    harness.service().faults().merge({ { "pollCode", 6 }, { "pollCodeAfter", 1 } });
    EXPECT_EQ(harness.poll(second.sessionKey).basic().code(), 1);
    EXPECT_EQ(harness.poll(second.sessionKey).basic().code(), 6);
}

TEST_F(StandinGrpc, noticesAndAdvertsPointAtTheWebHost)
{
    const auto login = harness.loginDefault();
    vantrelRPC::LoginSynRequest request;
    request.set_version(1);
    request.set_sessionkey(login.sessionKey);
    vantrelRPC::LoginSynResponse answer;
    ASSERT_TRUE(harness.business().rpcLoginSyn(StandinHarness::context().get(), request, &answer).ok());
    EXPECT_EQ(answer.basic().code(), 1);
    ASSERT_EQ(answer.pmd_size(), 1);
    ASSERT_EQ(answer.ad_size(), 3);
    const std::string web = "http://127.0.0.1:" + std::to_string(harness.webPort());
    EXPECT_EQ(answer.pmd(0).gourl(), web + "/index/index/activity");
    EXPECT_FALSE(answer.pmd(0).content().empty());
    EXPECT_EQ(answer.ad(0).imgurl(), web + "/images/adverts/spring.png");
    // This address answers with an HTML page instead of a picture, as the advert test of the web
    // host checks.
    EXPECT_EQ(answer.ad(1).imgurl(), web + "/images/adverts/not-a-picture");

    request.set_sessionkey("stale");
    ASSERT_TRUE(harness.business().rpcLoginSyn(StandinHarness::context().get(), request, &answer).ok());
    EXPECT_EQ(answer.basic().code(), 6);
}

TEST_F(StandinGrpc, uploadConfigurationOpensATaskWithTheStorageCredentials)
{
    const auto login = harness.loginDefault();
    const auto config = harness.uploadConfig(login, kTwoCameras, "upload/10001/a.zip");
    EXPECT_EQ(config.basicresponse().code(), 1);
    EXPECT_FALSE(config.taskid().empty());
    EXPECT_EQ(config.ossak(), "S3RVER");
    EXPECT_EQ(config.osssk(), "S3RVER");
    EXPECT_EQ(config.ossbucket(), "vantrel-upload");
    EXPECT_EQ(config.region(), "us-east-1");
    EXPECT_TRUE(config.errreason().empty());
    // The task shows only once its upload is reported.
    EXPECT_FALSE(harness.poll(login.sessionKey).asset().isdirty());

    StandinHarness::Login stale = login;
    // Everything but the token stays valid, so the 14 can come from the token check alone.
    stale.token = "not-the-token";
    const auto refused = harness.uploadConfig(stale, kTwoCameras, "upload/10001/a.zip");
    EXPECT_EQ(refused.basicresponse().code(), 14);
    EXPECT_FALSE(refused.errreason().empty());
    EXPECT_TRUE(refused.taskid().empty());
}

TEST_F(StandinGrpc, uploadConfigurationFaultsEndTheCallInTransport)
{
    const auto login = harness.loginDefault();
    // The number under fail is a count of calls: with 2, the next two attempts end as UNAVAILABLE
    // and the third gets its configuration.
    harness.service().faults().merge({ { "fail", QJsonObject { { "rpcQNUploadConfig", 2 } } } });
    grpc::Status status;
    for (int attempt = 0; attempt < 2; ++attempt) {
        harness.uploadConfig(login, kTwoCameras, "upload/10001/a.zip", &status);
        EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
    }
    EXPECT_EQ(harness.uploadConfig(login, kTwoCameras, "upload/10001/a.zip", &status).basicresponse().code(), 1);
    EXPECT_TRUE(status.ok());

    harness.service().faults().merge({ { "drop", QJsonObject { { "rpcQNUploadConfig", 1 } } } });
    harness.uploadConfig(login, kTwoCameras, "upload/10001/a.zip", &status);
    // For a dropped call the test asks only that it does not end OK; no particular status code is
    // promised.
    EXPECT_FALSE(status.ok());

    // Unlike fail and drop, stall takes milliseconds. The 1500 outlast the 300 ms deadline of the
    // context below, so the client gives up before the answer comes.
    harness.service().faults().merge({ { "stall", QJsonObject { { "rpcSyncAssert", 1500 } } } });
    vantrelRPC::AssetSyncRequest request;
    request.set_sessionkey(login.sessionKey);
    protocol::AssetSyncResponse answer;
    EXPECT_EQ(harness.business().rpcSyncAssert(StandinHarness::context(300).get(), request, &answer).error_code(),
        grpc::StatusCode::DEADLINE_EXCEEDED);
}

// A call meets one fault: a hung poll leaves the count of a failure switched on
// beside it for the next poll, and the record names each call's fault.
TEST_F(StandinGrpc, aHungCallUsesUpOnlyItsOwnFault)
{
    const auto login = harness.loginDefault();
    harness.service().faults().merge({ { "hang", QJsonObject { { "rpcSyncAssert", 1 } } },
        { "fail", QJsonObject { { "rpcSyncAssert", 1 } } } });
    vantrelRPC::AssetSyncRequest request;
    request.set_sessionkey(login.sessionKey);
    protocol::AssetSyncResponse answer;
    // Each poll gets a new context, and its 500 ms deadline is what ends the hung call.
    const auto poll = [&] {
        return harness.business().rpcSyncAssert(StandinHarness::context(500).get(), request, &answer).error_code();
    };
    EXPECT_EQ(poll(), grpc::StatusCode::DEADLINE_EXCEEDED);
    EXPECT_EQ(poll(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(poll(), grpc::StatusCode::OK);
    // An entry without a fault has no string under that key, so toString falls back to "-". The
    // joined text thus shows what the three polls met, in call order.
    QStringList faults;
    for (const QJsonObject& entry : harness.service().recorder().entriesFor("rpcSyncAssert"))
        faults << entry["fault"].toString("-");
    EXPECT_EQ(faults.join(' ').toStdString(), "hang fail -");
}

TEST_F(StandinGrpc, uploadReportShowsTheTaskQueuedInTheNextPoll)
{
    const auto login = harness.loginDefault();
    // The stub client checks the transport only, so an unknown task id comes back as an ordinary
    // reply whose code and message tell of the refusal.
    const auto unknown = harness.report(login, "no-such-task");
    EXPECT_NE(unknown.basicresponse().code(), 1);
    EXPECT_FALSE(unknown.basicresponse().msg().empty());

    const std::string taskId = reportedTask(login);
    const auto answer = harness.poll(login.sessionKey);
    ASSERT_TRUE(answer.asset().taskasset().isdirty());
    // A new task is merged into the client's list; a replacement here would tell the client to
    // drop the tasks it already holds.
    EXPECT_FALSE(answer.asset().taskasset().needcover());
    const auto& task = onlyTask(answer);
    EXPECT_EQ(task.taskid(), taskId);
    EXPECT_EQ(task.taskstate(), protocol::TaskState_Queued);
    EXPECT_EQ(task.taskname(), "scene");
    ASSERT_EQ(task.subtask().size(), 2);
    // subtask is a protobuf map, whose iteration order is not defined, so the camera names are
    // gathered in a set before they are compared.
    std::set<std::string> cameras;
    for (const auto& [key, sub] : task.subtask())
        cameras.insert(sub.camera());
    EXPECT_EQ(cameras, (std::set<std::string> { "Cam01", "Cam02" }));
}

TEST_F(StandinGrpc, simulationRendersChargesAndReportsAResultThatCouldNotBeStored)
{
    const auto login = harness.loginDefault();
    const std::string taskId = reportedTask(login);
    // Takes the queued state out of the way, so that the first state collected below comes from
    // the first simulation step.
    harness.poll(login.sessionKey);
    std::vector<int> states;
    // Ten steps outlast the task's whole run. Once it has ended, polls carry no task part and add
    // nothing, so the last state collected is the final one.
    for (int step = 0; step < 10; ++step) {
        harness.service().simulator().step();
        const auto answer = harness.poll(login.sessionKey);
        if (answer.asset().has_taskasset())
            states.push_back(onlyTask(answer).taskstate());
    }
    // One step queued, five rendering, then render succeeded, result uploading
    // and, with no object storage configured, result upload failed.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), protocol::TaskState_Rendering);
    EXPECT_EQ(states.back(), protocol::TaskState_ResultUploadFailed);
    EXPECT_NE(std::find(states.begin(), states.end(), protocol::TaskState_ResultUploading), states.end());

    // A new login answers the whole snapshot, finished tasks included, where a poll would show
    // only changes. It also ends the first session, which is not used again.
    const auto relogin = harness.loginDefault();
    const auto& task = relogin.asset.taskasset().taskentity().at(taskId);
    EXPECT_FLOAT_EQ(task.progress(), 100);
    EXPECT_FLOAT_EQ(task.costs(), 12); // two cameras of 48 threads at 6 each
    // The starting balance less the cost of the task: 100 - 12 = 88.
    EXPECT_FLOAT_EQ(relogin.asset.basicasset().balance(), 88);
    EXPECT_GT(task.completedtimestamp(), 0);
}

TEST_F(StandinGrpc, cancelAnswersZeroAndTheTaskEndsCancelled)
{
    const auto login = harness.loginDefault();
    const std::string taskId = reportedTask(login);
    harness.poll(login.sessionKey);

    vantrelRPC::UserCancelTaskRequest request;
    request.set_version(1);
    request.set_sessionkey(login.sessionKey);
    request.add_taskid(taskId);
    vantrelRPC::UserCancelTaskResponse answer;
    ASSERT_TRUE(harness.business().rpcUserCancelTask(StandinHarness::context().get(), request, &answer).ok());
    // Cancelling reports success with 0, unlike login, polling and deletion, which report it with
    // 1.
    EXPECT_EQ(answer.basic().code(), 0);
    EXPECT_EQ(onlyTask(harness.poll(login.sessionKey)).taskstate(), protocol::TaskState_UserCanceled);

    // A finished task or an unknown one cannot be cancelled.
    ASSERT_TRUE(harness.business().rpcUserCancelTask(StandinHarness::context().get(), request, &answer).ok());
    EXPECT_NE(answer.basic().code(), 0);
    EXPECT_FALSE(answer.basic().msg().empty());
    // Overwrites the entry already in the request instead of adding one, so the unknown id is
    // asked for alone.
    request.set_taskid(0, "unknown");
    ASSERT_TRUE(harness.business().rpcUserCancelTask(StandinHarness::context().get(), request, &answer).ok());
    EXPECT_NE(answer.basic().code(), 0);
}

TEST_F(StandinGrpc, deletionTakesFinishedTasksOnlyAndReplacesTheTaskPart)
{
    const auto login = harness.loginDefault();
    const std::string running = reportedTask(login);
    const std::string cancelled = reportedTask(login);
    QString msg;
    // Cancelled directly in the task book, which leaves one finished task and one still queued to
    // try the deletion on.
    harness.service().tasks().cancel(login.userId, { QString::fromStdString(cancelled) }, msg);
    // Takes the changes made so far, so that the poll after the deletion shows what the deletion
    // itself changed.
    harness.poll(login.sessionKey);

    vantrelRPC::UserCleanFinishedTaskRequest request;
    request.set_version(1);
    request.set_sessionkey(login.sessionKey);
    request.add_taskid(running);
    vantrelRPC::UserCleanFinishedTaskResponse answer;
    ASSERT_TRUE(harness.business().rpcUserCleanFinishedTask(StandinHarness::context().get(), request, &answer).ok());
    EXPECT_NE(answer.basic().code(), 1);
    EXPECT_FALSE(answer.basic().msg().empty());

    request.set_taskid(0, cancelled);
    ASSERT_TRUE(harness.business().rpcUserCleanFinishedTask(StandinHarness::context().get(), request, &answer).ok());
    EXPECT_EQ(answer.basic().code(), 1);
    const auto after = harness.poll(login.sessionKey);
    // Merging could not tell the client that a task is gone, so the part comes as a replacement
    // holding just the tasks that remain.
    EXPECT_TRUE(after.asset().taskasset().needcover());
    EXPECT_EQ(onlyTask(after).taskid(), running);
}

TEST_F(StandinGrpc, heartbeatAndFileServerAddressAreAnsweredAndEveryRequestIsRecorded)
{
    const auto login = harness.loginDefault();
    vantrelRPC::ClientRenderTaskRequest heartbeat;
    heartbeat.set_sessionkey(login.sessionKey);
    heartbeat.add_mapping()->set_taskid("a");
    heartbeat.mutable_mapping(0)->set_taskstate(protocol::TaskState_Rendering);
    vantrelRPC::ClientRenderTaskResponse empty;
    // The call's status is all that is checked here; what the heartbeat carried is read back from
    // the recorder further down.
    EXPECT_TRUE(harness.business().rpcClientHebertRenderTask(StandinHarness::context().get(), heartbeat, &empty).ok());

    // The load balance service answers on the same port as the file service. StubClient has no
    // stub for it, so one is made here on a channel of its own.
    auto balancer = vantrelRPC::FileLoadBalanceService::NewStub(
        grpc::CreateChannel(harness.service().addresses().target(harness.service().addresses().file).toStdString(),
            grpc::InsecureChannelCredentials()));
    vantrelRPC::GetFileServerAddressResponse address;
    ASSERT_TRUE(balancer->rpcGetFileServerAddress(StandinHarness::context().get(), {}, &address).ok());
    EXPECT_EQ(address.rpcaddr(), "127.0.0.1:" + std::to_string(harness.service().addresses().file));

    const auto& recorder = harness.service().recorder();
    const auto beats = recorder.entriesFor("rpcClientHebertRenderTask");
    ASSERT_EQ(beats.size(), 1);
    const QJsonObject mapping = beats[0]["fields"]["mapping"].toArray()[0].toObject();
    EXPECT_EQ(mapping["taskId"].toString(), "a");
    EXPECT_EQ(mapping["taskState"].toString(), "TaskState_Rendering");
    const auto logins = recorder.entriesFor("rpcLogin");
    ASSERT_EQ(logins.size(), 1);
    // The password arrives masked at its own length, 12 bytes for the 12 characters of
    // "vantrel-test", and the record shows that size instead of the bytes.
    EXPECT_EQ(logins[0]["fields"]["password"].toString(), "<12 bytes>");
    EXPECT_EQ(logins[0]["fields"]["mac"].toString(), "00:11:22:33:44:55");
    EXPECT_FALSE(logins[0]["time"].toString().isEmpty());
    // Entries stand in the order of the calls, and a login starts with its key exchange.
    EXPECT_EQ(recorder.entries().first()["method"].toString(), "rpcExchangePublicKey");
}

} // namespace
