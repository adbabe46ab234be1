#include "platform/instance_lock.h"
#include "plugin_publisher.h"
#include "settings.h"
#include "start_up.h"
#include "style.h"
#include "style_settings.h"
#include "test_env.h"

#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_TRUE(TestEnv::waitUntil([&] { return client.state() == QProcess::NotRunning; }));
    if (errorText)
        *errorText = QString::fromUtf8(client.readAllStandardError());
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -99;
}

int modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

void makeFile(const QString& path, int mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void makeFolder(const QString& path, int mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// What the client keeps under its data root (the settings database with the
// login number and the download records, the plug-in INI, the registry file,
// the locks) and its logs are the user's alone: made private at a first
// start, and tightened when an earlier client left them open. A file the
// client does not make keeps its mode.
TEST(StartUp, DataRootAndLogsArePrivateToTheUser)
{
    for (const bool leftOpen : { false, true }) {
        SCOPED_TRACE(leftOpen ? "left open by an earlier client" : "first start");
        const QString data = TestEnv::freshDir("private data") + "/VTL";
        const QString app = TestEnv::freshDir("private app");
        const QString lock = data + "/locks/VantrelSystemTrayIcon.exe.lock";
        const QString notOurs = data + "/notes.txt";
        if (leftOpen) {
            makeFolder(data + "/locks", 0755);
            makeFolder(data, 0755);
            makeFolder(app + "/log", 0755);
            for (const QString& file : { data + "/settings", data + "/plugin", data + "/registry", lock, notOurs })
                makeFile(file, 0644);
        }

        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VTL_DATA_DIR", data);
        environment.insert("VTL_APP_DIR", app);
        client.setProcessEnvironment(environment);
        client.start(clientProgram(), { "runas" });
        // The listener's publication ends with the install folder.
        const auto published = [&] {
            QFile registry(data + "/registry");
            return registry.open(QIODevice::ReadOnly) && registry.readAll().contains("Install_Dir");
        };
        EXPECT_TRUE(TestEnv::waitUntil(published));

        EXPECT_EQ(modeOf(data), 0700);
        EXPECT_EQ(modeOf(data + "/locks"), 0700);
        for (const QString& file : { data + "/settings", data + "/plugin", data + "/registry", lock })
            EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
        EXPECT_EQ(modeOf(app + "/log"), 0700);
        QStringList logs;
        QDirIterator it(app + "/log", { "*.LOG" }, QDir::Files | QDir::NoSymLinks);
        while (it.hasNext())
            logs << it.next();
        EXPECT_FALSE(logs.isEmpty());
        for (const QString& log : logs)
            EXPECT_EQ(modeOf(log), 0600) << log.toStdString();
        if (leftOpen) {
            EXPECT_EQ(modeOf(notOurs), 0644);
        }

        client.kill();
        client.waitForFinished(10000);
    }
}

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
    ASSERT_TRUE(TestEnv::waitUntil([&] { return client.state() == QProcess::NotRunning; }));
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
