#include "platform/app_paths.h"
#include "platform/peer_owner.h"
#include "platform/process_control.h"
#include "platform/registry.h"
#include "platform/service_config.h"
#include "channel_fault.h"
#include "log_capture.h"
#include "test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

TEST(AppPaths, FollowTheEnvironment)
{
    const QString app = TestEnv::freshDir("paths-app");
    const QString data = TestEnv::freshDir("paths-data");
    TestEnv::setEnv("VTL_APP_DIR", app);
    TestEnv::setEnv("VTL_DATA_DIR", data);
    EXPECT_EQ(AppPaths::appDir(), app);
    EXPECT_EQ(AppPaths::dataRoot(), data);
    EXPECT_EQ(AppPaths::programPath("VantrelSystemTrayIcon.exe"), app + "/VantrelSystemTrayIcon");
    EXPECT_EQ(AppPaths::archiverPath(), app + "/7z/vtl_7z");
    EXPECT_EQ(AppPaths::tempDir(), TestEnv::sandbox() + "/tmp");

    qunsetenv("VTL_DATA_DIR");
    EXPECT_EQ(AppPaths::dataRoot(), QDir::homePath() + "/.local/share/VTL");
    EXPECT_TRUE(AppPaths::dataRoot().startsWith(TestEnv::sandbox())) << "HOME is the sandbox's";
    TestEnv::setEnv("VTL_DATA_DIR", TestEnv::sandbox() + "/data");
}

TEST(Registry, KeepsValuesUnderKeyPathsInOneFile)
{
    const QString key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Autodesk\\3dsMax\\24.0";
    Registry::setValue(key, "Installdir", "/opt/max 2022/");
    Registry::setValue("HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax/25.0", "Installdir", "/opt/max2023");
    EXPECT_EQ(Registry::value(key, "Installdir").toString(), "/opt/max 2022/");
    EXPECT_EQ(Registry::value(key, "Missing", 7).toInt(), 7);
    EXPECT_EQ(Registry::childKeys("HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax"), (QStringList{"24.0", "25.0"}));
    EXPECT_EQ(Registry::valueNames(key), QStringList{"Installdir"});
    EXPECT_TRUE(Registry::filePath().startsWith(AppPaths::dataRoot()));
    Registry::removeKey("HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax/25.0");
    EXPECT_EQ(Registry::childKeys("HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax"), QStringList{"24.0"});
}

TEST(ServiceConfig, EnvironmentOverFileOverDefault)
{
    const QString file = TestEnv::sandbox() + "/data/service-test.ini";
    TestEnv::setEnv("VTL_SERVICE_CONFIG", file);
    EXPECT_EQ(ServiceConfig::value(ServiceConfig::WebHost), ServiceConfig::defaultValue(ServiceConfig::WebHost));
    EXPECT_EQ(ServiceConfig::intValue(ServiceConfig::BusinessPort), 48750);
    EXPECT_EQ(ServiceConfig::intValue(ServiceConfig::FilePort), 8070);
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue("service/web_host", "127.0.0.1");
        ini.setValue("service/business_port", "5000");
    }
    EXPECT_EQ(ServiceConfig::value(ServiceConfig::WebHost), "127.0.0.1");
    EXPECT_EQ(ServiceConfig::intValue(ServiceConfig::BusinessPort), 5000);
    TestEnv::setEnv("VTL_CFG_WEB_HOST", "localhost");
    EXPECT_EQ(ServiceConfig::value(ServiceConfig::WebHost), "localhost");
    qunsetenv("VTL_CFG_WEB_HOST");
    for (int key = 0; key < ServiceConfig::KeyCount; ++key)
        EXPECT_FALSE(ServiceConfig::defaultValue(ServiceConfig::Key(key)).isEmpty()) << key;
}

namespace {

QString copyOf(const QString& program, const QString& dir, const QString& name)
{
    const QString path = dir + "/" + name;
    QFile::copy(program, path);
    return path;
}

// A program left alone is still running after a short grace; there is no
// event for "nothing was done to it".
bool alive(QProcess& process)
{
    return !process.waitForFinished(200);
}

bool ended(QProcess& process)
{
    return process.waitForFinished(10000);
}

// The program that process runs now, from its command line.
QString runningProgram(const QProcess& process)
{
    QFile cmdline(QString("/proc/%1/cmdline").arg(process.processId()));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0));
}

// Starts command as the user that user (from TestEnv::asUser) names.
void startAs(QProcess& process, const QStringList& user, const QStringList& command)
{
    process.start(user.first(), user.mid(1) + command);
}

// Runs program (a copy of sleep) for a minute as user and waits until setpriv,
// which runs first, has replaced itself with it; false if it never ran.
bool runSleeperAs(QProcess& process, const QStringList& user, const QString& program)
{
    QFile::setPermissions(program, QFile::Permissions(0x7755));
    startAs(process, user, { program, "60" });
    return process.waitForStarted() && TestEnv::waitUntil([&] { return runningProgram(process) == program; });
}

} // namespace

TEST(ProcessControl, EndsOnlyMatchingProgramsOfThisUser)
{
    // Names unique to this run, so programs of tests running alongside are
    // never matched.
    const QString tag = QString("vtl%1").arg(getpid() % 100000);
    const QString dir = TestEnv::freshDir("procs");
    const QString elsewhere = TestEnv::freshDir("other_install");
    QProcess uploader, archiverLink, bystander, otherInstall, client, viewer;
    uploader.start(copyOf("/bin/sleep", dir, tag + "_up"), {"60"});
    QDir().mkpath(dir + "/7z");
    QFile::link("/bin/sleep", dir + "/7z/" + tag + "_7z");
    archiverLink.start(dir + "/7z/" + tag + "_7z", {"60"});
    bystander.start(copyOf("/bin/sleep", dir, "x" + tag + "_other"), {"60"});
    otherInstall.start(copyOf("/bin/sleep", elsewhere, tag + "_up"), {"60"});
    client.start(copyOf("/bin/sleep", dir, "VantrelSystemTrayIcon"), {"60"});
    // Names the client in its first argument without running it.
    viewer.start("tail", {dir + "/VantrelSystemTrayIcon", "-f"});
    for (QProcess* p : {&uploader, &archiverLink, &bystander, &otherInstall, &client, &viewer})
        ASSERT_TRUE(p->waitForStarted());

    EXPECT_EQ(ProcessControl::killByImageName(tag + "_*.exe", dir), 2);
    EXPECT_TRUE(ended(uploader));
    EXPECT_TRUE(ended(archiverLink));
    EXPECT_TRUE(alive(bystander));
    EXPECT_TRUE(alive(otherInstall)) << "another installation's program of the same name lives on";

    EXPECT_TRUE(ProcessControl::isExecutableRunning(dir + "/VantrelSystemTrayIcon"));
    EXPECT_EQ(ProcessControl::killByExecutable(dir + "/elsewhere/VantrelSystemTrayIcon"), 0);
    EXPECT_EQ(ProcessControl::killByExecutable(dir + "/VantrelSystemTrayIcon"), 1);
    EXPECT_TRUE(ended(client));
    EXPECT_FALSE(ProcessControl::isExecutableRunning(dir + "/VantrelSystemTrayIcon"));
    EXPECT_TRUE(alive(viewer)) << "a program that only names the client is not the client";
    for (QProcess* p : {&bystander, &otherInstall, &viewer}) {
        p->kill();
        p->waitForFinished();
    }
}

// The install folder may be named through a link: a program counts as
// inside it by its resolved executable as well as by the path it was started as.
TEST(ProcessControl, AnInstallFolderNamedThroughALinkFindsItsProgramsEitherWay)
{
    const QString tag = QString("vtl%1l").arg(getpid() % 100000);
    const QString dir = TestEnv::freshDir("linked_install");
    const QString named = TestEnv::freshDir("install_link") + "/install";
    ASSERT_TRUE(QFile::link(dir, named));
    QDir().mkpath(dir + "/7z");
    QFile::link("/bin/sleep", dir + "/7z/" + tag + "_7z");
    QProcess byExecutable, byStartPath;
    byExecutable.start(copyOf("/bin/sleep", dir, tag + "_up"), {"60"});
    // Its executable lies outside; only the path it was started as, through
    // the link, places it in the folder.
    byStartPath.start(named + "/7z/" + tag + "_7z", {"60"});
    for (QProcess* p : {&byExecutable, &byStartPath})
        ASSERT_TRUE(p->waitForStarted());

    EXPECT_EQ(ProcessControl::killByImageName(tag + "_*.exe", named), 2);
    EXPECT_TRUE(ended(byExecutable));
    EXPECT_TRUE(ended(byStartPath));
    for (QProcess* p : {&byExecutable, &byStartPath}) {
        p->kill();
        p->waitForFinished();
    }
}

TEST(ProcessControl, LeavesOtherUsersAlone)
{
    const QStringList nobody = TestEnv::asUser();
    if (nobody.isEmpty())
        GTEST_SKIP() << "needs root to start a process as another user";
    const QString dir = TestEnv::freshDir("other-user");
    QFile::setPermissions(dir, QFile::Permissions(0x7777));
    const QString tag = QString("vtl%1").arg(getpid() % 100000);
    QProcess foreign;
    ASSERT_TRUE(runSleeperAs(foreign, nobody, copyOf("/bin/sleep", dir, tag + "_foreign")));
    EXPECT_EQ(ProcessControl::killByImageName(tag + "_*", dir), 0);
    EXPECT_TRUE(alive(foreign));
    foreign.kill();
    foreign.waitForFinished();
}

namespace {

// A user id that no process has now, for programs that must be alone with
// their own.
uid_t unusedUid()
{
    for (uid_t uid = 61000 + uid_t(getpid() % 3000);; ++uid) {
        bool taken = false;
        for (const QFileInfo& entry : QDir("/proc").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            taken = taken || (entry.fileName().toInt() > 0 && entry.ownerId() == uid);
        if (!taken)
            return uid;
    }
}

} // namespace

// A restart whose install folder cannot be resolved ends nothing: an empty
// folder, the root, or one that does not exist would take every program of
// the user with the name.
// The sweep and the one program it may end run as a user of their own, so
// that even a sweep gone wrong reaches no program the test did not start.
TEST(ProcessControl, AnUnresolvableInstallFolderEndsNothing)
{
    const QStringList asOwnUser = TestEnv::asUser(unusedUid());
    if (asOwnUser.isEmpty())
        GTEST_SKIP() << "needs root to run the sweep as a user of its own";
    // That user must be able to resolve the install folder inside the sandbox.
    const QFile::Permissions sandboxRights = QFileInfo(TestEnv::sandbox()).permissions();
    QFile::setPermissions(TestEnv::sandbox(), sandboxRights | QFile::ExeOther);
    const QString dir = TestEnv::freshDir("sweep");
    QFile::setPermissions(dir, QFile::Permissions(0x7755));
    const QString tag = QString("vtl%1").arg(getpid() % 100000);
    QProcess victim;
    ASSERT_TRUE(runSleeperAs(victim, asOwnUser, copyOf("/bin/sleep", dir, tag + "_victim")));

    const auto sweep = [&](const QString& folder) {
        QProcess sweeper;
        startAs(sweeper, asOwnUser, { QStringLiteral(VTL_TEST_BIN_DIR "/common_probe"), "sweep", tag + "_*", folder });
        sweeper.waitForFinished(30000);
        return sweeper.readAllStandardOutput().trimmed().toStdString();
    };
    // A folder that does not resolve would leave only the root to compare
    // with; a file holds no programs.
    QFile file(dir + "/a file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(dir + "/missing", dir + "/dangling"));
    const QString folders[] = { QString(), QString("/"), QString("/."), dir + "/missing", dir + "/missing/deeper",
        dir + "/a file", dir + "/a file/below", dir + "/dangling" };
    for (const QString& folder : folders) {
        EXPECT_EQ(sweep(folder), "0") << "folder '" << folder.toStdString() << "'";
        EXPECT_TRUE(alive(victim)) << "folder '" << folder.toStdString() << "'";
    }
    // The same sweep given the program's install folder does end it.
    EXPECT_EQ(sweep(dir), "1");
    EXPECT_TRUE(ended(victim));
    victim.kill();
    victim.waitForFinished();
    QFile::setPermissions(TestEnv::sandbox(), sandboxRights);
}

TEST(ProcessControl, StartsProgramsWithTheirArguments)
{
    const QString out = TestEnv::sandbox() + "/started.txt";
    ASSERT_TRUE(ProcessControl::startElevated("/bin/sh", {"-c", "echo \"$0 $1\" > " + out, "runas", "restart"}));
    EXPECT_TRUE(TestEnv::waitUntil([&out] { return QFileInfo(out).size() > 0; }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "runas restart\n");
}

namespace {

// The kernel's diagnostics channel working, and failing in each way it does
// where it is withheld; the owner is then found in the socket tables.
std::vector<std::pair<const char*, PeerOwner::ChannelFault>> everyChannel()
{
    std::vector<std::pair<const char*, PeerOwner::ChannelFault>> channels { { "channel", PeerOwner::ChannelFault::None } };
    for (const auto& failing : kChannelFaults)
        channels.emplace_back(failing.name, failing.fault);
    return channels;
}

} // namespace

// The owner of a loopback connection's other end, over IPv4, IPv6 and
// IPv4 through a dual-stack socket, in both directions, with the channel and
// without it.
TEST(PeerOwner, TellsTheUserOfALoopbackPeer)
{
    const struct
    {
        const char* name;
        QHostAddress listen;
        QHostAddress connect;
    } cases[] = {
        { "IPv4", QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost) },
        { "IPv6", QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHostIPv6) },
        { "IPv4 to a dual-stack listener", QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::LocalHost) },
        { "v4-mapped IPv6 to an IPv4 listener", QHostAddress(QHostAddress::LocalHost), QHostAddress("::ffff:127.0.0.1") },
    };
    for (const auto& [name, channelFault] : everyChannel()) {
        SCOPED_TRACE(name);
        const ChannelFaultForTest fault(channelFault);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            QTcpServer server;
            if (!server.listen(c.listen, 0)) {
                EXPECT_EQ(c.listen.protocol(), QAbstractSocket::IPv6Protocol) << "IPv4 loopback must be there";
                continue;
            }
            QTcpSocket client;
            client.connectToHost(c.connect, server.serverPort());
            ASSERT_TRUE(client.waitForConnected(5000));
            ASSERT_TRUE(server.waitForNewConnection(5000));
            std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
            EXPECT_EQ(PeerOwner::userOf(accepted->socketDescriptor()), std::optional<uid_t>(geteuid()));
            EXPECT_TRUE(PeerOwner::isCurrentUser(accepted->socketDescriptor()));
            // The client's own peer is the listener's end: also this user's.
            EXPECT_TRUE(PeerOwner::isCurrentUser(client.socketDescriptor()));
            EXPECT_EQ(PeerOwner::userOf(server.socketDescriptor()), std::nullopt) << "a listener has no peer";
            // A peer that has closed its end leaves remains that nobody holds.
            // No events run meanwhile, or the accepted socket would close too.
            client.close();
            QDeadlineTimer deadline(5000);
            while (PeerOwner::userOf(accepted->socketDescriptor()) && !deadline.hasExpired())
                QThread::msleep(10);
            EXPECT_EQ(PeerOwner::userOf(accepted->socketDescriptor()), std::nullopt);
            EXPECT_NE(accepted->socketDescriptor(), -1);
            accepted->abort();
        }
    }
    EXPECT_EQ(PeerOwner::userOf(-1), std::nullopt);
}

// The peer's own socket is looked up, not this end of the connection.
TEST(PeerOwner, TellsAnotherUsersPeer)
{
    const QStringList nobody = TestEnv::asUser();
    if (nobody.isEmpty())
        GTEST_SKIP() << "needs root to start a process as another user";
    for (const auto& [name, channelFault] : everyChannel()) {
        SCOPED_TRACE(name);
        const ChannelFaultForTest fault(channelFault);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // Connects and holds the connection until the test closes its end.
        QProcess foreign;
        startAs(foreign, nobody,
            { "bash", "-c", QString("exec 3<>/dev/tcp/127.0.0.1/%1 && read -u 3").arg(server.serverPort()) });
        ASSERT_TRUE(foreign.waitForStarted());
        ASSERT_TRUE(server.waitForNewConnection(10000));
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        EXPECT_EQ(PeerOwner::userOf(accepted->socketDescriptor()), std::optional<uid_t>(65534));
        EXPECT_FALSE(PeerOwner::isCurrentUser(accepted->socketDescriptor()));
        accepted->close();
        EXPECT_TRUE(foreign.waitForFinished(10000));

        // One that connects and closes at once leaves remains reported with
        // user id 0: not root's.
        startAs(foreign, nobody, { "bash", "-c", QString("exec 3<>/dev/tcp/127.0.0.1/%1").arg(server.serverPort()) });
        ASSERT_TRUE(foreign.waitForFinished(10000));
        ASSERT_TRUE(server.waitForNewConnection(10000));
        accepted.reset(server.nextPendingConnection());
        EXPECT_EQ(PeerOwner::userOf(accepted->socketDescriptor()), std::nullopt);
        EXPECT_FALSE(PeerOwner::isCurrentUser(accepted->socketDescriptor()));
    }
}

// Where the channel fails, the log says why, once for every look-up that
// meets the same failure.
TEST(PeerOwner, ALostChannelIsLoggedOnceWithItsCause)
{
    const struct
    {
        PeerOwner::ChannelFault fault;
        QString cause;
    } cases[] = {
        { PeerOwner::ChannelFault::CannotOpen, "无法打开: " },
        { PeerOwner::ChannelFault::ErrorAnswer, "回答错误: " },
        { PeerOwner::ChannelFault::NothingFound, "连本进程的连接也找不到" },
    };
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause.toStdString());
        const ChannelFaultForTest fault(c.fault);
        LogCapture log;
        for (int i = 0; i < 3; ++i) {
            QTcpSocket client;
            client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
            ASSERT_TRUE(client.waitForConnected(5000));
            ASSERT_TRUE(server.waitForNewConnection(5000));
            std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
            EXPECT_TRUE(PeerOwner::isCurrentUser(accepted->socketDescriptor()));
        }
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join(" | ").toStdString();
        EXPECT_TRUE(log.lines()[0].startsWith("W 套接字诊断不可用 (" + c.cause)) << log.lines()[0].toStdString();
    }
}
