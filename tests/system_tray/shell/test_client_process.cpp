// The tray client as a user starts it, in child processes against the render
// service stand-in of this test: a returning user's automatic login, which a
// start through the launcher ("restart") skips, and a second copy that calls
// the running one.
#include "session_world.h"
#include "settings.h"
#include "test_env.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One client with a data root of its own, its settings those of a user who
// ticked "记住密码" and "自动登录" at an earlier login.
class ClientProcess
{
public:
    ClientProcess(const SessionWorld& world, const QString& name)
        : dataRoot(TestEnv::freshDir(name))
    {
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VTL_DATA_DIR", dataRoot);
        QProcess seed;
        seed.setProcessEnvironment(environment);
        seed.start(TestEnv::binDir() + "/remember_login",
            { "--phone", world.account().phone, "--password", world.account().password, "--save-dir",
                dataRoot + "/results" });
        EXPECT_TRUE(seed.waitForFinished(20000));
        EXPECT_EQ(seed.exitCode(), 0);
    }

    void start(const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TestEnv::binDir() + "/VantrelSystemTrayIcon", arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    // Runs a program of the bin folder against this client's data root; its
    // exit code, with its standard output in `output`.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(TestEnv::binDir() + "/" + program, arguments);
        EXPECT_TRUE(child.waitForFinished(20000));
        if (output)
            *output = child.readAllStandardOutput();
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -99;
    }

    bool listening() { return QFile::exists(dataRoot + "/plugin") && loginAnswer().contains("is_login"); }

    QJsonObject loginAnswer()
    {
        QByteArray output;
        run("max_plugin_standin", { "--timeout", "2000", "login" }, &output);
        return QJsonDocument::fromJson(output).object();
    }

    QString dataRoot;
    QProcessEnvironment environment;
    QProcess process;
};

} // namespace

TEST(ClientProcess, ReturningUserLogsInByItselfOnceButNotAfterARestart)
{
    SessionWorld world;
    ClientProcess restarted(world, "restarted");
    restarted.start({ "runas", "restart" });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return restarted.listening(); }, std::chrono::seconds(30)));

    ClientProcess started(world, "started");
    started.start({ "runas" });
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] { return started.loginAnswer().value("is_login").toBool(); }, std::chrono::seconds(30)));

    // The restarted client, though started first with the same settings, is
    // still on its login page; the other one logged in once.
    EXPECT_FALSE(restarted.loginAnswer().value("is_login").toBool());
    EXPECT_EQ(world.recorded("rpcLogin").size(), 1);

    // A second copy reaches the running client and ends.
    EXPECT_EQ(started.run("VantrelSystemTrayIcon", { "runas" }), 0);
    EXPECT_EQ(started.process.state(), QProcess::Running);
    EXPECT_EQ(world.recorded("rpcLogin").size(), 1);
}

// The store as remember_login leaves it for the main job: the result folder
// made (the store passes over a missing one for the home folder) and the
// results downloaded by themselves, not opened on the desktop.
TEST(ClientProcess, RememberedUserKeepsItsResultFolderAndDownloadsByItself)
{
    SessionWorld world;
    ClientProcess remembered(world, "remembered");
    Settings store(remembered.dataRoot + "/settings");
    ASSERT_TRUE(store.open());
    EXPECT_EQ(store.getDefaultSavePath(), remembered.dataRoot + "/results");
    EXPECT_TRUE(store.isAutoDownload());
    EXPECT_FALSE(store.isAutoOpenDir());
    EXPECT_TRUE(store.isAutoLogin());
}
