// The plug-in stand-in against the client's real listener: every command of
// the local protocol, found through the published port.
#include "plugin_manager.h"

#include "scene_dir_guard.h"
#include "settings.h"
#include "test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The defaults describe a client with nobody logged in: the id is -1, and balance and level are
// zero.
struct Account
{
    int userId = -1;
    float balance = 0;
    qint64 level = 0;
};
// The callbacks registered in SetUpTestSuite() read this object at each request, so a test changes
// the client's state just by assigning its fields before running a command.
Account account;

// The standard output stays as raw bytes because replies are compared byte for byte; the error
// text is decoded for searching and for messages.
struct StandinRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs the stand-in, behind a launcher when one is given, while the listener
// keeps serving on this thread.
StandinRun runStandin(const QStringList& args,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), QStringList launcher = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    launcher << TestEnv::binDir() + "/max_plugin_standin";
    const QString program = launcher.takeFirst();
    process.start(program, launcher + args);
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, TestEnv::kProgramDeadlineMs));
    return { process.exitCode(), process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()) };
}

// QJsonObject keeps its keys sorted, so the order in which a test lists them does not affect the
// expected bytes.
QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Creates the parent folders first, so nested paths such as "maps/子目录" can be written directly.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
}

class MaxPluginStandinTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite because PluginManager is a single shared instance. The last
    // callback stands for the arrears decision: 48 cores times 2 tasks is 96, above 50, so it says
    // true; 8 times 2 is 16, so it says false.
    static void SetUpTestSuite()
    {
        PluginManager::setAccountSource({ [] { return account.userId; }, [] { return account.balance; },
            [] { return account.level; }, [](int cores, int tasks) { return cores * tasks > 50; } });
        PluginManager::instance()->startPluginListener();
    }

    // Account and settings outlive a single test, so both are put back before each one.
    void SetUp() override
    {
        account = Account();
        Settings::instance()->setMax3DFactoryClosed(false);
    }
};

} // namespace

TEST_F(MaxPluginStandinTest, EveryQueryCommandGetsItsReply)
{
    QSignalSpy activations(PluginManager::instance(), &PluginManager::sglActivateWindow);
    // The arrears rows show the order of the checks: without a login the code is 1 whatever the
    // load, then 2 when the callback says true and 0 when it says false. Activation is answered
    // with plain text, not JSON, and a malformed command gives exit code 2.
    const struct
    {
        int userId;
        QStringList args;
        int exitCode;
        QByteArray reply;
    } cases[] = {
        { -1, { "login" }, 0, indented({ { "is_login", false }, { "ok", true }, { "user_id", -1 } }) },
        { 77, { "login" }, 0, indented({ { "is_login", true }, { "ok", true }, { "user_id", 77 } }) },
        { 77, { "--registry", "login" }, 0, indented({ { "is_login", true }, { "ok", true }, { "user_id", 77 } }) },
        { -1, { "toolbox" }, 0,
            indented({ { "ok", true }, { "reason", "请先登录Vantrel客户端" }, { "show", false } }) },
        { 77, { "toolbox" }, 0,
            indented({ { "ok", true }, { "reason", "余额不足50且不是黄金会员, 无法开启工具箱" }, { "show", false } }) },
        { -1, { "arrears", "48", "2" }, 0, indented({ { "code", 1 }, { "ok", true } }) },
        { 77, { "arrears", "48", "2" }, 0, indented({ { "code", 2 }, { "ok", true } }) },
        { 77, { "arrears", "8", "2" }, 0, indented({ { "code", 0 }, { "ok", true } }) },
        { 77, { "activate" }, 0, "ok" },
        { 77, { "raw", "{\"cmd\": 7}" }, 2, "Bad Request" },
    };
    for (const auto& c : cases) {
        account.userId = c.userId;
        const StandinRun run = runStandin(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString() << run.err.toStdString();
        EXPECT_EQ(run.out, c.reply) << c.args.join(' ').toStdString();
    }
    // One of the rows is "activate"; neither the queries nor the malformed request may raise the
    // window.
    EXPECT_EQ(activations.count(), 1);

    // The balance is still 0 here, so level 2 alone opens the toolbox and leaves the reason empty.
    account.userId = 77;
    account.level = 2;
    EXPECT_EQ(runStandin({ "toolbox" }).out, indented({ { "ok", true }, { "reason", "" }, { "show", true } }));
}

TEST_F(MaxPluginStandinTest, ASubmittedSceneReachesTheClientAsACopyInTheStandinsOwnFolder)
{
    // Subfolders, Chinese names and a space in a file name are there to exercise the copying of
    // relative paths.
    const QString scene = TestEnv::freshDir("scene");
    writeFile(scene + "/客厅.max", "max scene bytes");
    writeFile(scene + "/maps/wood.jpg", QByteArray(3000, 'w'));
    writeFile(scene + "/maps/子目录/stone 1.png", "stone");

    QSignalSpy tasks(PluginManager::instance(), &PluginManager::sglNewTask);
    bool folderPresentInSlot = false;
    // Looks for the copy while the signal is being delivered, since a check after the run could
    // not tell whether the file was already there when the client was informed.
    const auto connection = QObject::connect(PluginManager::instance(), &PluginManager::sglNewTask,
        [&](const QString& maxName, const QString& tmpDir, const QString&) {
            folderPresentInSlot = QFile::exists(tmpDir + "/" + maxName);
        });
    const StandinRun run = runStandin({ "submit", scene, "客厅.max", "Cam01", "相机 2" });
    // The slot holds a reference to a local variable while PluginManager lives on, so the
    // connection must not outlast this test.
    QObject::disconnect(connection);

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, indented({ { "ok", true } }));
    // Must stop the test on failure, as the following lines index into the first recorded signal.
    ASSERT_EQ(tasks.count(), 1);
    const QString maxName = tasks.at(0).at(0).toString();
    const QString tmpDir = tasks.at(0).at(1).toString();
    const QJsonObject config = QJsonDocument::fromJson(tasks.at(0).at(2).toString().toUtf8()).object();
    EXPECT_EQ(maxName, "客厅.max");
    EXPECT_TRUE(run.err.contains("temp_dir: " + tmpDir));
    EXPECT_EQ(config.value("Cameras").toArray(), QJsonArray({ QJsonObject { { "Name", "Cam01" } }, QJsonObject { { "Name", "相机 2" } } }));
    EXPECT_EQ(config.value("SavePath").toString().toStdString(), scene.toStdString()) << "the scene file's own folder, not the copy";
    EXPECT_TRUE(folderPresentInSlot);

    // Canonical paths resolve symbolic links, so two spellings of one folder do not pass as
    // different folders.
    EXPECT_NE(QDir(tmpDir).canonicalPath(), QDir(scene).canonicalPath());
    EXPECT_TRUE(QRegularExpression("^vantrel_\\d{14}$").match(QFileInfo(tmpDir).fileName()).hasMatch())
        << "the plug-in's own name for its copy: " << tmpDir.toStdString();
    int files = 0;
    QDirIterator it(scene, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        QFile original(source);
        // The path relative to the scene is looked up again under the copy, so "maps/wood.jpg"
        // must be found at the same place there.
        QFile copy(tmpDir + "/" + QDir(scene).relativeFilePath(source));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly)) << source.toStdString();
        EXPECT_EQ(copy.readAll(), original.readAll());
        ++files;
    }
    // Without this count, a scene folder that listed no files would pass the loop unnoticed.
    EXPECT_EQ(files, 3);
    // The copy's location and name must satisfy the client's own guard for deleting scene folders.
    EXPECT_TRUE(SceneDirGuard::isDeletable(tmpDir));
}

// Only the user's own programs speak to the listener: the stand-in started
// under another user id is cut off unanswered, and its requests move nothing.
TEST_F(MaxPluginStandinTest, APluginOfAnotherUserIsCutOffUnanswered)
{
    // Supplies the launcher arguments for another user id; an empty list means this machine cannot
    // do that.
    const QStringList otherUser = TestEnv::asUser();
    if (otherUser.isEmpty())
        GTEST_SKIP() << "starting a program under another user id needs root and setpriv";
    // The port is passed explicitly, so a failed run cannot be put down to the other user not
    // finding it.
    const QString port = QString::number(PluginManager::instance()->serverPort());
    QSignalSpy activations(PluginManager::instance(), &PluginManager::sglActivateWindow);
    account.userId = 77;
    for (const QStringList& command : { QStringList { "activate" }, QStringList { "login" } }) {
        const StandinRun foreign
            = runStandin(QStringList { "--port", port } + command, QProcessEnvironment::systemEnvironment(), otherUser);
        // The exit code alone could have another cause; the error text shows that the connection
        // ended without a reply.
        EXPECT_EQ(foreign.exitCode, 1) << foreign.err.toStdString();
        EXPECT_TRUE(foreign.err.contains("no reply")) << foreign.err.toStdString();
        EXPECT_TRUE(foreign.out.isEmpty());
        // The same request from this user's program is answered.
        const StandinRun own = runStandin(QStringList { "--port", port } + command);
        EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
        EXPECT_FALSE(own.out.isEmpty());
    }
    // Both users sent "activate", so a count of 2 would mean that the foreign request had taken
    // effect.
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(MaxPluginStandinTest, WithoutAPublishedPortTheStandinReachesNobody)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VTL_DATA_DIR", TestEnv::freshDir("empty_data"));
    for (const QStringList& args : { QStringList { "login" }, QStringList { "--registry", "login" } }) {
        const StandinRun run = runStandin(args, env);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
    }
    // An unknown command has its own exit code, 64, apart from the 1 for an unreachable listener
    // and the 2 for a rejected request.
    EXPECT_EQ(runStandin({ "no-such-command" }).exitCode, 64);
}
