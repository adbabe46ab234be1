#include "platform/instance_lock.h"
#include "plugin_publisher.h"
#include "settings.h"
#include "start_up.h"
#include "style.h"
#include "style_settings.h"
#include "test_env.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

QString clientProgram()
{
    return TestEnv::binDir() + "/VantrelSystemTrayIcon";
}

// Stands in for a running client: holds the start-up guard and listens where
// the client publishes its listener, noting each request.
class RunningClient
{
public:
    RunningClient()
    {
        // The guard stays taken for the rest of this test program.
        static const bool taken = InstanceLock::tryAcquire(StartUp::kGuardKey);
        EXPECT_TRUE(taken);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            // Answers a whole request and closes, as the client's listener does.
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                received += socket->readAll();
                if (received.endsWith('}')) {
                    socket->write("0000000002ok");
                    socket->disconnectFromHost();
                }
            });
        });
    }
    void listen()
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        PluginPublisher::publish(server.serverPort());
    }
    QTcpServer server;
    QByteArray received;
};

int runClient(const QStringList& arguments, QString* errorText = nullptr)
{
    QProcess client;
    client.start(clientProgram(), arguments);
    // The running copy answers on this thread meanwhile.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return client.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    if (errorText)
        *errorText = QString::fromUtf8(client.readAllStandardError());
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -99;
}

} // namespace

TEST(StartUp, RolesByArguments)
{
    struct Case
    {
        QStringList arguments;
        bool elevated;
        QStringList relaunch;
    };
    const Case cases[] = {
        { { "/opt/vtl/VantrelSystemTrayIcon" }, false, { "runas", "/opt/vtl/VantrelSystemTrayIcon" } },
        { { "/opt/v t/client", "a", "b" }, false, { "runas", "/opt/v t/client", "a", "b" } },
        { { "/c", "RUNAS" }, false, { "runas", "/c", "RUNAS" } },
        { { "/c", "Runas", "restart" }, false, { "runas", "/c", "Runas", "restart" } },
        { { "/c", "x", "runas" }, false, { "runas", "/c", "x", "runas" } },
        { { "/c", "runas" }, true, {} },
        { { "/c", "runas", "restart" }, true, {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartUp::isElevated(c.arguments), c.elevated) << c.arguments.join(' ').toStdString();
        if (!c.elevated) {
            EXPECT_EQ(StartUp::relaunchArguments(c.arguments), c.relaunch);
        }
    }
}

// A copy that finds another one running asks it to come forward (command
// 100) and ends with 0; one that reaches nobody says so and fails.
TEST(StartUp, SecondCopyCallsTheRunningOne)
{
    RunningClient running;
    QString error;
    EXPECT_NE(runClient({ "runas" }, &error), 0) << "no listener published";
    EXPECT_TRUE(error.contains("could not be reached")) << error.toStdString();

    running.listen();
    EXPECT_EQ(runClient({ "runas", "restart" }), 0);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return running.received.contains("\"cmd\": 100"); }));
}

// Without "runas" the copy starts its own program again with "runas" and
// its arguments as a list: a folder with a blank arrives whole, and the new
// copy, finding the client running, calls it.
TEST(StartUp, FirstCopyHandsOverToAnElevatedOne)
{
    RunningClient running;
    running.listen();
    const QString folder = TestEnv::freshDir("with blank");
    const QString program = folder + "/VantrelSystemTrayIcon";
    ASSERT_TRUE(QFile::link(clientProgram(), program));
    QProcess client;
    client.start(program, { "one arg" });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return client.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return running.received.contains("\"cmd\": 100"); }));
}

TEST(StartUp, ChosenSkinSurvivesARestart)
{
    ASSERT_TRUE(Settings::init());
    StartUp::useSettingsStore();
    StyleSettings::storeSkin(params::Skin_Fresh);
    StyleSettings::useMemory();
    EXPECT_EQ(StyleSettings::skin(), 0);

    // The next start reads the stored skin.
    Settings reopened(Settings::instance()->databasePath());
    ASSERT_TRUE(reopened.open());
    EXPECT_EQ(reopened.getSkin(), params::Skin_Fresh);
    StartUp::useSettingsStore();
    EXPECT_EQ(StyleSettings::skin(), params::Skin_Fresh);
}
