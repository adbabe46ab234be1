// A render task from upload to downloaded result, against the stand-in and a
// real S3 test server, with the client's own runners and transfer programs.
#include "s3rver_process.h"
#include "scripted_client.h"
#include "standin_harness.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <httplib.h>

namespace {

const char* kTwoCameras = R"({"Cameras":[{"Name":"Cam01","Width":320,"Height":200},{"Name":"Cam02"}]})";

class StandinLifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnv::useAppDir(TestEnv::freshDir("app"));
        QString error;
        ASSERT_TRUE(storage.start(TestEnv::freshDir("s3"), { "vantrel-upload", "vantrel-result" }, error))
            << error.toStdString();
        harness = std::make_unique<StandinHarness>([this](render_standin::StandinConfig& config) {
            config.storage.endpoint = storage.endpoint();
            // The refusal test depends on this: a report for a key with nothing stored has to
            // fail.
            config.storage.verifyUpload = true;
            config.stepMs = 50;
            config.queuedSteps = 6; // long enough for the poll after the report to see the task queued
            config.pollSeconds = 0;
        });
        client = std::make_unique<ScriptedClient>(harness->client());
        login = harness->loginDefault();
        ASSERT_EQ(login.code, 1);
    }

    // One file lies in a subfolder, so nested paths are covered too. Each file ends in its own
    // name, which makes contents and lengths differ: 20009 bytes for scene.max, 20013 for
    // maps/wood.jpg.
    QString scene()
    {
        const QString dir = TestEnv::freshDir("scene");
        QDir().mkpath(dir + "/maps");
        for (const QString& name : { QString("scene.max"), QString("maps/wood.jpg") }) {
            QFile file(dir + "/" + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(20000, 'x') + name.toUtf8());
        }
        return dir;
    }

    S3rverProcess storage;
    std::unique_ptr<StandinHarness> harness;
    std::unique_ptr<ScriptedClient> client;
    StubClient::Login login;
};

TEST_F(StandinLifecycle, uploadedTaskRendersAndItsResultHoldsOnePicturePerCamera)
{
    ScriptedClient::Submission submission;
    QString error;
    ASSERT_TRUE(client->submit(login, scene(), kTwoCameras, submission, error)) << error.toStdString();

    const std::vector<int> states = client->follow(login, submission.taskId, 30000);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), protocol::TaskState_Queued);
    EXPECT_NE(std::find(states.begin(), states.end(), protocol::TaskState_Rendering), states.end());
    ASSERT_EQ(states.back(), protocol::TaskState_ResultUploadSucceed);

    const protocol::Asset& asset = client->snapshot();
    const protocol::TaskAssetEntity& task = asset.taskasset().taskentity().at(submission.taskId);
    // 12 and 88 add up to 100, so these figures hold only while the default account starts with
    // that balance.
    EXPECT_FLOAT_EQ(task.costs(), 12);
    EXPECT_FLOAT_EQ(asset.basicasset().balance(), 88);
    std::string url;
    for (const auto& [key, sub] : task.subtask()) {
        EXPECT_EQ(sub.camerastate(), protocol::CameraState_RenderSucceed);
        url = sub.newresulturl();
    }
    // rfind with position 0 matches only at the start, so this is a prefix test: the result must
    // lie in the result bucket of this storage server.
    ASSERT_EQ(url.rfind(storage.endpoint().toStdString() + "/vantrel-result/", 0), 0u) << url;

    QStringList files;
    ASSERT_TRUE(client->fetchResult(url, TestEnv::freshDir("result"), files, error)) << error.toStdString();
    EXPECT_EQ(files, QStringList({ "Cam01.png", "Cam02.png" }));
}

TEST_F(StandinLifecycle, reportIsRefusedUntilTheArchiveIsStored)
{
    const auto config = harness->uploadConfig(login, kTwoCameras, "upload/10001/missing.zip");
    ASSERT_EQ(config.basicresponse().code(), 1);
    const auto refused = harness->report(login, config.taskid());
    EXPECT_NE(refused.basicresponse().code(), 1);
    EXPECT_NE(refused.basicresponse().msg().find("upload/10001/missing.zip"), std::string::npos);
    EXPECT_FALSE(harness->poll(login.sessionKey).asset().isdirty());
}

TEST_F(StandinLifecycle, cancelledTaskEndsWithoutAResult)
{
    ScriptedClient::Submission submission;
    QString error;
    ASSERT_TRUE(client->submit(login, scene(), kTwoCameras, submission, error)) << error.toStdString();
    vantrelRPC::UserCancelTaskRequest cancel;
    cancel.set_version(1);
    cancel.set_sessionkey(login.sessionKey);
    cancel.add_taskid(submission.taskId);
    vantrelRPC::UserCancelTaskResponse answer;
    ASSERT_TRUE(harness->business().rpcUserCancelTask(StubClient::context().get(), cancel, &answer).ok());
    // Success is 0 in this answer, whereas login and upload configuration report it as 1.
    EXPECT_EQ(answer.basic().code(), 0);

    const std::vector<int> states = client->follow(login, submission.taskId, 10000);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), protocol::TaskState_UserCanceled);
    // The simulation goes on for more steps than a whole render takes; the task stays cancelled.
    const auto control = harness->http(harness->webPort());
    // With queuedSteps at 6 and, say, renderSteps at 4, this posts 12 steps, two more than
    // queueing and rendering need.
    for (int step = 0; step < harness->config().queuedSteps + harness->config().renderSteps + 2; ++step)
        ASSERT_TRUE(control->Post("/__step"));
    // Called only to refresh the snapshot after those steps; the returned states are not needed.
    client->follow(login, submission.taskId, 200);
    const auto& task = client->snapshot().taskasset().taskentity().at(submission.taskId);
    EXPECT_EQ(task.taskstate(), protocol::TaskState_UserCanceled);
    for (const auto& [key, sub] : task.subtask())
        EXPECT_TRUE(sub.newresulturl().empty());
}

} // namespace
