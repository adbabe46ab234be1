// render_service_standin as a program of its own, and the local stack that
// scripts/local-stack.sh starts around it.
#include "scripted_client.h"
#include "standin_harness.h"
#include "test_env.h"

#include "platform/service_config.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

QString standinProgram()
{
    return TestEnv::binDir() + "/render_service_standin";
}

// Port 0 lets the system pick a free port, so runs do not collide. The real numbers have to be
// read from the ready line afterwards.
QStringList freePorts()
{
    return { "--business-port", "0", "--file-port", "0", "--upload-config-port", "0", "--mail-port", "0",
        "--lucky-draw-port", "0", "--web-port", "0" };
}

QString writeFile(const QString& name, const QByteArray& content)
{
    const QString path = TestEnv::freshDir("config") + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

TEST(StandinProgram, printsItsPortsServesAndEndsOnTerminate)
{
    const QString dir = TestEnv::freshDir("program");
    const QString config = writeFile("standin.json", R"({
        "accounts": [{"phone": "13500000001", "password": "p1", "userId": 77, "balance": 5}],
        "render": {"pollSeconds": 3}
    })");
    QProcess program;
    program.start(standinProgram(),
        QStringList { "--config", config, "--poll-seconds", "7", "--ready-file", dir + "/ready.json", "--record",
            dir + "/record.jsonl" }
            + freePorts());
    // The ready line is the signal that the ports are known; connecting earlier would be a guess.
    // If an ASSERT returns early, the QProcess destructor kills the program, so none is left
    // behind.
    ASSERT_TRUE(program.waitForReadyRead(20000)) << program.readAllStandardError().toStdString();
    const QByteArray line = program.readLine();
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    // Output that is not JSON gives an empty object, whose "business" reads as 0, so this check
    // catches that as well.
    ASSERT_GT(ready["business"].toInt(), 0) << line.toStdString();
    EXPECT_EQ(ready["pid"].toInt(), program.processId());
    QFile readyFile(dir + "/ready.json");
    ASSERT_TRUE(readyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(readyFile.readAll(), line);

    StubClient client(
        "127.0.0.1:" + std::to_string(ready["business"].toInt()), "127.0.0.1:" + std::to_string(ready["file"].toInt()));
    const auto login = client.login("13500000001", "p1");
    ASSERT_EQ(login.code, 1);
    EXPECT_EQ(login.userId, 77);
    EXPECT_EQ(client.poll(login.sessionKey).loadingseconds(), 7); // the option wins over the file
    // Read while the program is still running, so the entry for a call must already be in the file
    // by now and not only after shutdown.
    QFile record(dir + "/record.jsonl");
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll().count("\"method\":\"rpcLogin\""), 1);

    // On Unix this sends SIGTERM, which by default would count as a crash exit. A normal exit with
    // code 0 therefore shows that the program handles the signal.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(StandinProgram, refusesABadConfigurationOrATakenPort)
{
    // Holds the web and business ports that the last two cases try to take.
    StandinHarness running;
    struct Case
    {
        QStringList arguments;
        int exitCode;
    };
    // Exit code 2 stands for unusable arguments or configuration, 1 for a port already in use.
    // 70000 is above the highest port, 65535. In the last two cases the port option appears twice,
    // first as 0 and then as the taken number, so they rely on the later one winning.
    const Case cases[] = {
        { { "--config", TestEnv::sandbox() + "/missing.json" }, 2 },
        { { "--config", writeFile("broken.json", "{not json") }, 2 },
        { { "--config", writeFile("accounts.json", R"({"accounts": [{"phone": ""}]})") }, 2 },
        { { "--config",
              writeFile("history.json", R"({"accounts": [{"phone": "1", "userId": 1, "completedTasks": -1}]})") },
            2 },
        { { "--web-port", "70000" }, 2 },
        { freePorts() + QStringList { "--web-port", QString::number(running.webPort()) }, 1 },
        { freePorts() + QStringList { "--business-port", QString::number(running.service().addresses().business) }, 1 },
    };
    for (const Case& c : cases) {
        QProcess program;
        program.start(standinProgram(), c.arguments);
        // A program that wrongly accepts its arguments keeps serving, so this wait runs out after
        // 10 seconds and fails the test.
        ASSERT_TRUE(program.waitForFinished(10000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(program.readAllStandardError().contains("render_service_standin: "));
    }
}

// Runs scripts/local-stack.sh with one command; stops the stack at the end.
class LocalStack
{
public:
    LocalStack()
    {
        _environment = QProcessEnvironment::systemEnvironment();
        _environment.insert("VTL_STACK_DIR", TestEnv::freshDir("stack"));
        _environment.insert("VTL_BUILD_DIR", TestEnv::binDir() + "/..");
        _environment.insert("VTL_STACK_NO_BUILD", "1");
        _environment.insert("VTL_STACK_STEP_MS", "100");
        _environment.insert("VTL_STACK_POLL_SECONDS", "0");
    }
    // Also runs when an ASSERT leaves the test early, and a second time after a test that stopped
    // the stack itself.
    ~LocalStack() { run("stop"); }

    // Blocks until the script ends, for at most two minutes. Standard output comes first and error
    // output after it, not in the order written, so comparing the whole text also checks that no
    // errors were printed.
    QString run(const QString& command, int* exitCode = nullptr)
    {
        QProcess script;
        script.setProcessEnvironment(_environment);
        script.start(TestEnv::sourceDir() + "/scripts/local-stack.sh", { command });
        script.waitForFinished(120000);
        if (exitCode != nullptr)
            *exitCode = script.exitCode();
        return QString::fromUtf8(script.readAllStandardOutput() + script.readAllStandardError());
    }

    // The "export NAME='value'" lines of the stack's environment.
    static QMap<QString, QString> exports(const QString& text)
    {
        QMap<QString, QString> values;
        static const QRegularExpression line(R"(^export (\w+)='([^']*)'$)", QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            values.insert(match.captured(1), match.captured(2));
        }
        return values;
    }

private:
    QProcessEnvironment _environment;
};

TEST(StandinLocalStack, startsWithOneCommandAndCarriesATaskToItsDownloadedResult)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    LocalStack stack;
    int exitCode = -1;
    stack.run("env", &exitCode);
    EXPECT_EQ(exitCode, 1); // nothing runs yet
    const QString started = stack.run("start", &exitCode);
    ASSERT_EQ(exitCode, 0) << started.toStdString();
    const QMap<QString, QString> env = LocalStack::exports(started);
    // "env" must repeat what "start" printed, so a shell opened later can join the same stack.
    EXPECT_EQ(LocalStack::exports(stack.run("env")), env);

    // The client's configuration names the stand-in everywhere.
    TestEnv::setEnv("VTL_SERVICE_CONFIG", env["VTL_SERVICE_CONFIG"]);
    EXPECT_EQ(ServiceConfig::value(ServiceConfig::WebHost), "127.0.0.1");
    EXPECT_EQ("127.0.0.1:" + ServiceConfig::value(ServiceConfig::BusinessPort), env["VTL_STACK_BUSINESS"]);
    EXPECT_EQ("127.0.0.1:" + ServiceConfig::value(ServiceConfig::FilePort), env["VTL_STACK_FILE"]);
    EXPECT_EQ(ServiceConfig::value(ServiceConfig::UpdateBaseUrl), env["VTL_STACK_WEB"]);
    EXPECT_EQ(ServiceConfig::value(ServiceConfig::LogOssEndpoint), env["VTL_STACK_S3_ENDPOINT"]);
    httplib::Client web(
        ServiceConfig::value(ServiceConfig::WebHost).toStdString(), ServiceConfig::intValue(ServiceConfig::WebPort));
    // Only the path of the discovery address is used; the host and port come from the web settings
    // above.
    const auto discovery = web.Get(QUrl(ServiceConfig::value(ServiceConfig::DiscoveryUrl1)).path().toStdString());
    ASSERT_TRUE(discovery);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(discovery->body))["bs"].toString(),
        env["VTL_STACK_BUSINESS"]);

    StubClient stubs(env["VTL_STACK_BUSINESS"].toStdString(), env["VTL_STACK_FILE"].toStdString());
    const auto login = stubs.login("13800000000", "vantrel-test");
    ASSERT_EQ(login.code, 1);
    ScriptedClient client(stubs);
    const QString scene = TestEnv::freshDir("scene");
    QFile max(scene + "/scene.max");
    ASSERT_TRUE(max.open(QIODevice::WriteOnly));
    max.write(QByteArray(100000, 's'));
    // The file object lives until the test ends, so without this close buffered bytes might be
    // absent from disk when submit reads the scene.
    max.close();
    ScriptedClient::Submission submission;
    QString error;
    ASSERT_TRUE(client.submit(login, scene, R"({"Cameras":[{"Name":"Front"}]})", submission, error))
        << error.toStdString();
    const std::vector<int> states = client.follow(login, submission.taskId, 60000);
    ASSERT_FALSE(states.empty());
    ASSERT_EQ(states.back(), protocol::TaskState_ResultUploadSucceed);
    const auto& task = client.snapshot().taskasset().taskentity().at(submission.taskId);
    QStringList files;
    ASSERT_TRUE(
        client.fetchResult(task.subtask().begin()->second.newresulturl(), TestEnv::freshDir("result"), files, error))
        << error.toStdString();
    EXPECT_EQ(files, QStringList { "Front.png" });

    QFile record(env["VTL_STACK_RECORD"]);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(record.readAll().contains("\"method\":\"rpcQNUploadSucceedNotify\""));

    stack.run("stop");
    EXPECT_EQ(stack.run("status"), "s3rver: stopped\nstandin: stopped\n");
    EXPECT_NE(stubs.login("13800000000", "vantrel-test").code, 1);
}

} // namespace
