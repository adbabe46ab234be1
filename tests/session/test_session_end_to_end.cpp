// A client built from the session library against the stand-in program and
// a real S3 test server: it logs in, keeps its snapshot current while the
// stand-in renders a task to its stored result, reports the rendering task,
// and has the result mailed.
#include "log_capture.h"
#include "s3rver_process.h"
#include "session_world.h"
#include "test_env.h"

#include "thread_pool.h"
#include "utils.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace {

// render_service_standin as a child process; it prints its ports as one JSON line.
class StandinProgram
{
public:
    ~StandinProgram()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    bool start(const QStringList& arguments, QString& error)
    {
        process.start(TestEnv::binDir() + "/render_service_standin", arguments);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000 && !process.canReadLine() && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(200);
        ports = QJsonDocument::fromJson(process.readLine()).object();
        if (ports.isEmpty())
            error = QString::fromUtf8(process.readAllStandardError());
        return !ports.isEmpty();
    }

    int port(const char* name) const { return ports.value(name).toInt(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port("web")); }

private:
    QProcess process;
    QJsonObject ports;
};

QList<QJsonObject> fetchRecord(const StandinProgram& standin, const QString& method)
{
    QByteArray body;
    QString error;
    QList<QJsonObject> entries;
    if (!Utils::simpleHttpGet(standin.base() + "/__record", body, error, 64 << 20))
        return entries;
    for (const QByteArray& line : body.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("method").toString() == method)
            entries.append(entry);
    }
    return entries;
}

} // namespace

TEST(EndToEnd, TheSnapshotFollowsATaskFromItsReportToItsStoredResult)
{
    S3rverProcess storage;
    QString error;
    ASSERT_TRUE(storage.start(TestEnv::freshDir("s3"), { "vantrel-upload", "vantrel-result" }, error))
        << error.toStdString();

    const QString configFile = TestEnv::freshDir("standin") + "/config.json";
    QFile file(configFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The pipeline uploads the scene; here the report is taken without it.
    file.write(R"({"storage": {"verifyUpload": false}})");
    file.close();
    StandinProgram standin;
    ASSERT_TRUE(
        standin.start({ "--config", configFile, "--business-port", "0", "--file-port", "0", "--upload-config-port", "0",
                          "--mail-port", "0", "--lucky-draw-port", "0", "--web-port", "0", "--storage-endpoint",
                          storage.endpoint(), "--poll-seconds", "1", "--step-ms", "150", "--render-steps", "6",
                          "--archiver", TestEnv::binDir() + "/7z/vtl_7z" },
            error))
        << error.toStdString();
    for (const auto& [key, name] :
        { std::pair { "BUSINESS_PORT", "business" }, { "FILE_PORT", "file" }, { "UPLOAD_CONFIG_PORT", "uploadConfig" },
            { "MAIL_PORT", "mail" }, { "LUCKY_DRAW_PORT", "luckyDraw" }, { "WEB_PORT", "web" } })
        setServiceConfig(key, QString::number(standin.port(name)));
    setServiceConfig("WEB_HOST", "127.0.0.1");
    setServiceConfig("DISCOVERY_URL_1", standin.base() + "/service/addr.json");
    setServiceConfig("DISCOVERY_URL_2", standin.base() + "/service/addr.json");

    // A poll every 100 ms; the heartbeat's 300 s pass in 300 ms.
    SessionOptions options;
    options.pollSecond = std::chrono::milliseconds(100);
    options.pool = SessionWorld::pool();
    QElapsedTimer clock;
    clock.start();
    options.nowSeconds = [clock] { return clock.elapsed(); };
    Session session(options);

    std::mutex mutex;
    std::vector<int> states;
    QString taskId;
    session.setSyncAssetCallback([&](const protocol::Asset& asset) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto& tasks = asset.taskasset().taskentity();
        const auto found = tasks.find(taskId.toStdString());
        if (found != tasks.end() && (states.empty() || states.back() != found->second.taskstate()))
            states.push_back(found->second.taskstate());
    });
    const auto lastState = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return states.empty() ? 0 : states.back();
    };

    QString errorMsg;
    ASSERT_TRUE(session.login("13800000000", "vantrel-test", errorMsg)) << errorMsg.toStdString();
    const float balance = session.getUserBalance();
    session.getAsset();

    Session::GetUploadConfigInput input;
    input.maxName = "scene.max";
    input.zipSize = 4096;
    input.zipMD5 = "00112233445566778899aabbccddeeff";
    input.resourceKey = "upload/10001/00112233445566778899aabbccddeeff.zip";
    input.renderConfig = R"({"CpuCoreNumber":48,"Cameras":[{"Name":"Front","Width":320,"Height":240}]})";
    const Session::GetUploadConfigOutput output = session.getUploadConfig(input);
    ASSERT_TRUE(output.ok) << output.errorMessage.toStdString();
    EXPECT_EQ(output.endpoint, storage.endpoint());
    {
        std::lock_guard<std::mutex> lock(mutex);
        taskId = output.taskId;
    }
    ASSERT_TRUE(session.notifyLbsTaskUploadSuccess(output.taskId, errorMsg)) << errorMsg.toStdString();

    ASSERT_TRUE(
        waitUntil([&] { return lastState() == protocol::TaskState_ResultUploadSucceed; }))
        << "last state seen: " << lastState();
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::set<int> seen(states.begin(), states.end());
        EXPECT_TRUE(seen.count(protocol::TaskState_Rendering)) << "the snapshot showed the rendering";
        EXPECT_EQ(states.back(), protocol::TaskState_ResultUploadSucceed);
    }
    EXPECT_TRUE(session.taskIsFinished(output.taskId));
    EXPECT_LT(session.getUserBalance(), balance) << "the rendering was charged";
    const protocol::Asset snapshot = session.getAsset();
    const auto& cameras = snapshot.taskasset().taskentity().at(output.taskId.toStdString()).subtask();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_FALSE(cameras.begin()->second.newresulturl().empty());

    bool heartbeatNamedTheTask = false;
    for (const QJsonObject& heartbeat : fetchRecord(standin, "rpcClientHebertRenderTask"))
        for (const QJsonValue& task : heartbeat.value("fields").toObject().value("mapping").toArray())
            heartbeatNamedTheTask |= task.toObject().value("taskId").toString() == output.taskId;
    EXPECT_TRUE(heartbeatNamedTheTask);

    errorMsg.clear();
    EXPECT_TRUE(session.sendRenderResultToEmail(errorMsg, output.taskId, "me@example.com")) << errorMsg.toStdString();
}
