// The launcher run for real, as a child process, over a temporary install.
#include "hostile_archives.h"
#include "launcher_tree.h"
#include "package_builder.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kInstaller = R"(#!/bin/sh
printf '%s\n' "$0" > "$(dirname "$0")/installer_ran.txt"
)";

// Two installed files and the package that updates one and adds another;
// the random file makes the package large enough to corrupt in the middle.
const QMap<QString, QByteArray> kInstalled { { "data/config.txt", "old config" }, { "keep.txt", "kept" } };

QMap<QString, QByteArray> updateFiles()
{
    QByteArray noise(100000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + (i >> 3) * 104729) % 251);
    return { { "data/config.txt", "new config" }, { "plugins/new.ms", "new plug-in" }, { "z.bin", noise } };
}

void install(LauncherTree& tree)
{
    for (auto it = kInstalled.begin(); it != kInstalled.end(); ++it)
        tree.write(it.key(), it.value());
}

void expectUpdated(const LauncherTree& tree)
{
    EXPECT_EQ(tree.read("data/config.txt"), "new config");
    EXPECT_EQ(tree.read("plugins/new.ms"), "new plug-in");
    EXPECT_EQ(tree.read("keep.txt"), "kept");
    EXPECT_FALSE(tree.exists("update/pkg"));
    EXPECT_FALSE(tree.exists("update/dat"));
    EXPECT_FALSE(tree.exists("update/.staging"));
    EXPECT_TRUE(tree.log().contains("解压缩更新包: 1"));
}

QByteArray md5Text(const QByteArray& data)
{
    return LauncherTree::md5(data);
}

// A hot-update package that is a named pipe: the launcher that reads it
// waits there, holding its place, until the test lets it go on. The bytes
// written then do not match the check file, so the update is dropped.
class HeldPackage
{
public:
    explicit HeldPackage(LauncherTree& tree)
        : pipe(tree.path("update/pkg"))
    {
        tree.write("update/dat", "0123456789abcdef0123456789abcdef");
        QFile::remove(pipe);
        made = ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0;
    }
    ~HeldPackage() { release(); }

    bool isMade() const { return made; }
    // Waits until a launcher opens the package, and holds it there.
    bool waitForReader(int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (writer < 0 && !deadline.hasExpired()) {
            writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                QThread::msleep(10);
        }
        return writer >= 0;
    }
    // Lets the reader go on; a launcher that never came finds no package.
    void release()
    {
        if (writer >= 0) {
            const char bytes[] = "not the package";
            (void)!::write(writer, bytes, sizeof bytes);
            ::close(writer);
            writer = -1;
        }
        QFile::remove(pipe);
    }

private:
    const QString pipe;
    bool made = false;
    int writer = -1;
};

bool stillRunning(QProcess& process, int forMs)
{
    return !process.waitForFinished(forMs);
}

} // namespace

TEST(Launcher, FirstCopyHandsOverToAnElevatedCopyThatStartsTheClient)
{
    // Rows that take the normal path: only an exact last "restart" restarts.
    const QList<QStringList> rows { {}, { "Restart" }, { "restart", "later" }, { "RUNAS" } };
    for (const QStringList& arguments : rows) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        LauncherTree tree;
        tree.installLauncherCopy();
        EXPECT_EQ(tree.run(arguments), 0);
        ASSERT_TRUE(tree.waitForClientCall());
        EXPECT_EQ(tree.clientCalls(), QStringList { "runas" });
        // Logging and the update step belong to the elevated copy, which
        // found the application folder beside itself.
        EXPECT_TRUE(tree.log().contains("版本: 5.0.0.1"));
        EXPECT_TRUE(tree.log().contains("没有发现热更新包"));
    }
}

// The first copy ends once it has started the elevated one, without waiting
// for it: here the elevated copy is held at the update package.
TEST(Launcher, TheFirstCopyDoesNotWaitForTheElevatedOne)
{
    LauncherTree tree;
    tree.installLauncherCopy();
    HeldPackage held(tree);
    ASSERT_TRUE(held.isMade());
    EXPECT_EQ(tree.run({}), 0);
    ASSERT_TRUE(held.waitForReader()) << "the elevated copy reached the package";
    EXPECT_TRUE(tree.clientCalls().isEmpty());
    held.release();
    ASSERT_TRUE(tree.waitForClientCall());
    EXPECT_EQ(tree.clientCalls(), QStringList { "runas" });
}

TEST(Launcher, RestartWaitsThenEndsTheClientAndTransferProgramsUpdatesAndRestartsTheClient)
{
    LauncherTree tree;
    install(tree);
    const QByteArray package = PackageBuilder::sevenZip(updateFiles());
    tree.putPackage(package, md5Text(package));

    LauncherTree otherInstall;
    QProcess& client = tree.startProgram(tree.path("VantrelSystemTrayIcon"), { "stay" });
    QProcess& otherClient = otherInstall.startProgram(otherInstall.path("VantrelSystemTrayIcon"), { "stay" });
    QFile::copy("/bin/sleep", tree.path("vtl_fake"));
    QProcess& transfer = tree.startProgram(tree.path("vtl_fake"), { "30" });
    QFile::copy("/bin/sleep", tree.path("keep_vtl_fake"));
    QProcess& bystander = tree.startProgram(tree.path("keep_vtl_fake"), { "30" });
    // A program of the same name in a sibling folder whose name begins with
    // the install's (a second install "Vantrel2" beside "Vantrel"), and one
    // that only names the client in its first argument.
    const QString sibling = tree.dir + "2";
    ASSERT_TRUE(QDir().mkpath(sibling));
    QFile::copy("/bin/sleep", sibling + "/vtl_fake");
    QProcess& decoy = tree.startProgram(sibling + "/vtl_fake", { "30" });
    QProcess& viewer = tree.startProgram("tail", { tree.path("VantrelSystemTrayIcon"), "-f" });

    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(tree.run({ "restart" }), 0);
    // Nothing is ended during the pause: whatever the load, the ends come
    // after it.
    EXPECT_TRUE(client.waitForFinished(30000)) << "the running client is ended";
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_TRUE(transfer.waitForFinished(30000)) << "every vtl_* program of the install is ended";
    ASSERT_TRUE(tree.waitForClientCall());
    EXPECT_EQ(tree.clientCalls(), QStringList { "runas restart" });
    EXPECT_TRUE(stillRunning(bystander, 200)) << "other image names are left alone";
    EXPECT_TRUE(stillRunning(decoy, 0)) << "a vtl_* program from another folder is left alone";
    EXPECT_TRUE(stillRunning(viewer, 0)) << "a program that names the client is not the client";
    EXPECT_TRUE(stillRunning(otherClient, 0)) << "the client of another install is left alone";
    // The ended client no longer holds its files, so the update goes in.
    expectUpdated(tree);
    EXPECT_TRUE(tree.log().contains("没有发现更新安装包"));
}

TEST(Launcher, SecondElevatedCopyExitsAtOnceWithoutLoggingOrStartingAnything)
{
    LauncherTree tree;
    // The first copy holds the guard while it waits at the update package.
    HeldPackage held(tree);
    ASSERT_TRUE(held.isMade());
    QProcess first;
    first.setProcessEnvironment(tree.environment());
    first.start(tree.path("Vantrel"), { "runas", tree.path("Vantrel"), "restart" });
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(held.waitForReader());

    QProcess second;
    second.setProcessEnvironment(tree.environment());
    second.start(tree.path("Vantrel"), { "runas", tree.path("Vantrel") });
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    const QString secondPid = QString::number(second.processId());

    held.release();
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_TRUE(tree.waitForClientCall());
    EXPECT_EQ(tree.clientCalls(), QStringList { "runas restart" }) << "only the first copy started the client";
    ASSERT_FALSE(tree.logFiles().isEmpty());
    for (const QString& file : tree.logFiles())
        EXPECT_FALSE(file.endsWith("." + secondPid + ".LOG")) << file.toStdString();
}

TEST(Launcher, ClientInUseBlocksEveryUpdate)
{
    const struct
    {
        const char* name;
        bool binaryClient;
    } rows[] = { { "running script client", false }, { "running binary client", true } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherTree tree;
        install(tree);
        const QByteArray package = PackageBuilder::sevenZip(updateFiles());
        tree.putPackage(package, md5Text(package));
        tree.putInstaller(kInstaller, md5Text(kInstaller));
        if (row.binaryClient) {
            QFile::remove(tree.path("VantrelSystemTrayIcon"));
            QFile::copy("/bin/sleep", tree.path("VantrelSystemTrayIcon"));
            tree.startProgram(tree.path("VantrelSystemTrayIcon"), { "30" });
        } else {
            tree.startProgram(tree.path("VantrelSystemTrayIcon"), { "stay" });
        }

        EXPECT_EQ(tree.runElevated({}), 0);
        EXPECT_EQ(tree.read("data/config.txt"), "old config");
        EXPECT_TRUE(tree.exists("update/pkg"));
        EXPECT_TRUE(QFile::exists(tree.installerPath()));
        EXPECT_FALSE(QFile::exists(tree.tempDir + "/installer_ran.txt"));
        EXPECT_TRUE(tree.log().contains("版本: 5.0.0.1"));
        EXPECT_FALSE(tree.log().contains("MD5验证结果")) << "skipped silently";
        EXPECT_FALSE(tree.log().contains("没有发现"));
        if (!row.binaryClient) {
            ASSERT_TRUE(tree.waitForClientCall());
            EXPECT_EQ(tree.clientCalls(), QStringList { "runas" }) << "the client is started anyway";
        }
    }
}

TEST(Launcher, VerifiedInstallerStartsInsteadOfTheClient)
{
    LauncherTree tree;
    tree.putInstaller(kInstaller, md5Text(kInstaller));
    const QString target = tree.installerTarget();
    tree.writeScript(target, "stale installer"); // removed before the rename
    const QByteArray package = PackageBuilder::sevenZip(updateFiles());
    tree.putPackage(package, md5Text(package));

    EXPECT_EQ(tree.runElevated({}), 0);
    const QString ranFile = tree.tempDir + "/installer_ran.txt";
    EXPECT_TRUE(TestEnv::waitUntil([&ranFile] { return QFileInfo(ranFile).size() > 0; }));
    QFile ran(ranFile);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly)) << "the installer ran";
    EXPECT_EQ(ran.readAll().trimmed(), target.toUtf8()) << "under its new name, in a folder with blanks";
    EXPECT_FALSE(QFile::exists(tree.installerPath()));
    EXPECT_TRUE(QFile::exists(tree.installerPath() + ".dat"));
    EXPECT_TRUE(tree.clientCalls().isEmpty()) << "the client is not started";
    EXPECT_TRUE(tree.exists("update/pkg")) << "the package waits for a later run";

    const QString log = tree.log();
    EXPECT_TRUE(log.contains("MD5验证结果 " + md5Text(kInstaller) + " " + md5Text(kInstaller) + " 1"));
    EXPECT_TRUE(log.contains("删除文件 " + target + " 1"));
    EXPECT_TRUE(log.contains("启动程序 " + target + " 1"));
    EXPECT_FALSE(log.contains("热更新包"));
}

TEST(Launcher, InstallerThatCannotStartFallsBackToTheHotUpdateAndTheClient)
{
    LauncherTree tree;
    tree.putInstaller(kInstaller, md5Text(kInstaller), false);

    EXPECT_EQ(tree.runElevated({}), 0);
    ASSERT_TRUE(tree.waitForClientCall());
    EXPECT_EQ(tree.clientCalls(), QStringList { "runas" });
    EXPECT_TRUE(QFile::exists(tree.installerTarget())) << "the installer keeps its new name";
    EXPECT_TRUE(tree.log().contains("删除文件 " + tree.installerTarget() + " 0"));
    EXPECT_TRUE(tree.log().contains("启动程序 " + tree.installerTarget() + " 0"));
    EXPECT_TRUE(tree.log().contains("没有发现热更新包"));
}

TEST(Launcher, InstallerOthersCouldHaveWrittenIsLeftAlone)
{
    const struct
    {
        const char* name;
        std::function<void(LauncherTree&)> spoil;
        bool needsRoot = false; // only root can hand a file to another user
    } rows[] = {
        { "installer writable by the group",
            [](LauncherTree& tree) {
                QFile(tree.installerPath())
                    .setPermissions(QFile::permissions(tree.installerPath()) | QFileDevice::WriteGroup);
            } },
        { "check file writable by others",
            [](LauncherTree& tree) {
                QFile(tree.installerPath() + ".dat")
                    .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteOther);
            } },
        { "installer is a link",
            [](LauncherTree& tree) {
                QFile::rename(tree.installerPath(), tree.tempDir + "/elsewhere");
                QFile::link(tree.tempDir + "/elsewhere", tree.installerPath());
            } },
        { "installer of another user",
            [](LauncherTree& tree) {
                ASSERT_EQ(::chown(QFile::encodeName(tree.installerPath()).constData(), 65534, 65534), 0);
            },
            true },
    };
    for (const auto& row : rows) {
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(row.name);
        LauncherTree tree;
        tree.putInstaller(kInstaller, md5Text(kInstaller));
        row.spoil(tree);

        EXPECT_EQ(tree.runElevated({}), 0);
        ASSERT_TRUE(tree.waitForClientCall());
        EXPECT_EQ(tree.clientCalls(), QStringList { "runas" });
        EXPECT_FALSE(QFile::exists(tree.tempDir + "/installer_ran.txt"));
        EXPECT_FALSE(QFile::exists(tree.installerTarget()));
        EXPECT_TRUE(QFileInfo::exists(tree.installerPath())) << "left where it was";
        EXPECT_TRUE(tree.log().contains("更新安装包文件不可信, 不予使用: "));
        EXPECT_FALSE(tree.log().contains("MD5验证结果"));
        EXPECT_TRUE(tree.log().contains("没有发现热更新包"));
    }
}

TEST(Launcher, CheckFileMatchesOnlyTheExactLowerCaseDigest)
{
    const QByteArray package = PackageBuilder::sevenZip(updateFiles());
    const struct
    {
        const char* name;
        bool installer;
        QByteArray checkText;
    } rows[] = {
        { "installer, check file with a line break", true, md5Text(kInstaller) + "\n" },
        { "installer, upper-case digits", true, md5Text(kInstaller).toUpper() },
        { "package, check file with a line break", false, md5Text(package) + "\r\n" },
        { "package, trailing blank", false, md5Text(package) + " " },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherTree tree;
        install(tree);
        const QByteArray digest = md5Text(row.installer ? kInstaller : package);
        if (row.installer)
            tree.putInstaller(kInstaller, row.checkText);
        else
            tree.putPackage(package, row.checkText);

        EXPECT_EQ(tree.runElevated({}), 0);
        ASSERT_TRUE(tree.waitForClientCall());
        EXPECT_EQ(tree.clientCalls(), QStringList { "runas" });
        EXPECT_TRUE(tree.log().contains("MD5验证结果 " + digest + " " + QString::fromUtf8(row.checkText) + " 0"));
        EXPECT_EQ(tree.read("data/config.txt"), "old config");
        EXPECT_FALSE(QFile::exists(tree.tempDir + "/installer_ran.txt"));
        // Both files stay where they are; the client's next check replaces
        // the hot-update pair.
        if (row.installer) {
            EXPECT_TRUE(QFile::exists(tree.installerPath()));
            EXPECT_TRUE(QFile::exists(tree.installerPath() + ".dat"));
        } else {
            EXPECT_EQ(tree.read("update/pkg"), package);
            EXPECT_EQ(tree.read("update/dat"), row.checkText);
            EXPECT_FALSE(tree.log().contains("删除文件: "));
        }
    }
}

TEST(Launcher, GoodPackageIsLaidOverTheInstall)
{
    LauncherTree tree;
    install(tree);
    const QByteArray package = PackageBuilder::sevenZip(updateFiles());
    tree.putPackage(package, md5Text(package));

    EXPECT_EQ(tree.runElevated({}), 0);
    ASSERT_TRUE(tree.waitForClientCall());
    EXPECT_EQ(tree.clientCalls(), QStringList { "runas" });
    expectUpdated(tree);
    const QString log = tree.log();
    EXPECT_TRUE(log.contains("没有发现更新安装包"));
    EXPECT_TRUE(log.contains("MD5验证结果 " + md5Text(package) + " " + md5Text(package) + " 1"));
    EXPECT_TRUE(log.contains("删除文件: " + tree.path("update/pkg") + "1"));
    EXPECT_TRUE(log.contains("删除文件: " + tree.path("update/dat") + "1"));
}

TEST(Launcher, BadPackageLeavesTheInstallAsItWasAndIsRemoved)
{
    const struct
    {
        const char* name;
        QByteArray package;
    } rows[] = {
        // Without staging the first file would already be replaced.
        { "corrupt data", PackageBuilder::corruptSevenZip(updateFiles()) },
        { "entry outside the folder",
            PackageBuilder::tar({ { "data/config.txt", "new config" }, { "../outside.txt", "x" } }) },
        { "link leading outside",
            PackageBuilder::tar({ { "data/config.txt", "new config" }, { "escape", "->../../outside" } }) },
        { "absolute link", PackageBuilder::tar({ { "data/config.txt", "new config" }, { "root", "->/" } }) },
        { "file in place of a folder", PackageBuilder::tar({ { "keep.txt/inner", "x" }, { "new.txt", "x" } }) },
        { "not an archive", QByteArray(4096, 'x') },
        // Held to what it lists, as a result is: lists 1000 bytes, inflates
        // to 100 MiB with a right CRC.
        { "entry that inflates past its listed size",
            HostileArchives::zipOf({ HostileArchives::ZipEntry { "data/config.txt", 100, 1000, true } }) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherTree tree;
        install(tree);
        const auto before = tree.installedFiles();
        tree.putPackage(row.package, md5Text(row.package));

        EXPECT_EQ(tree.runElevated({}), 0);
        ASSERT_TRUE(tree.waitForClientCall());
        EXPECT_EQ(tree.clientCalls(), QStringList { "runas" }) << "the client is started all the same";
        EXPECT_EQ(tree.installedFiles(), before);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(tree.dir).absolutePath() + "/outside.txt"));
        EXPECT_FALSE(tree.exists("update/pkg"));
        EXPECT_FALSE(tree.exists("update/dat"));
        EXPECT_FALSE(tree.exists("update/.staging"));
        EXPECT_TRUE(tree.log().contains("解压缩更新包: 0"));
    }
}

TEST(Launcher, RefusedPackageLogsWhyWithTheArchiversText)
{
    const struct
    {
        const char* name;
        QByteArray package;
        QString logged;
        QString archiverText;
    } rows[] = {
        { "corrupt data", PackageBuilder::corruptSevenZip(updateFiles()), "更新包解压失败, 安装目录保持不变: ",
            "Errors" },
        { "not an archive", QByteArray(4096, 'x'), "更新包无法读取, 整个更新包不予使用: ",
            "Cannot open the file as archive" },
        { "entry that inflates past its listed size",
            HostileArchives::zipOf({ HostileArchives::ZipEntry { "data/config.txt", 100, 1000, true } }),
            "更新包解压失败, 安装目录保持不变: ", "解压出的文件超过压缩包列出的最大文件 1000 字节, 已中止解压" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherTree tree;
        tree.putPackage(row.package, md5Text(row.package));
        EXPECT_EQ(tree.runElevated({}), 0);
        ASSERT_TRUE(tree.waitForClientCall());
        const QString log = tree.log();
        EXPECT_TRUE(log.contains(row.logged)) << log.toStdString();
        EXPECT_FALSE(log.contains("安装目录之外"));
        // The result line carries the archiver's own words after the 0.
        const int at = log.indexOf("解压缩更新包: 0 ");
        ASSERT_GE(at, 0);
        EXPECT_TRUE(log.mid(at).section('\n', 0, 0).contains(row.archiverText)) << log.mid(at).toStdString();
    }
}

// A file the install cannot give up (its folder is read-only) stops the
// update half-way: what had moved in is taken out again, the old files are
// back, the package waits for the next start, and the log names the file.
TEST(Launcher, PackageThatCannotReplaceEveryFileLeavesTheInstallWholeAndWaits)
{
    LauncherTree tree;
    tree.asPlainUser = true;
    install(tree);
    tree.write("a.txt", "old a");
    const QString lockedFolder = tree.path("data");
    ASSERT_TRUE(QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::ExeOwner));
    const auto before = tree.installedFiles();
    // Moved in sorted order: a.txt and b/new.txt before the locked data/config.txt.
    QMap<QString, QByteArray> files = updateFiles();
    files.insert("a.txt", "new a");
    files.insert("b/new.txt", "new b");
    const QByteArray package = PackageBuilder::sevenZip(files);
    tree.putPackage(package, md5Text(package));

    EXPECT_EQ(tree.runElevated({}), 0);
    ASSERT_TRUE(tree.waitForClientCall());
    EXPECT_EQ(tree.installedFiles(), before);
    EXPECT_FALSE(tree.exists("b")) << "a folder made for the update is gone again";
    EXPECT_TRUE(tree.exists("update/pkg"));
    EXPECT_TRUE(tree.exists("update/dat"));
    EXPECT_FALSE(tree.exists("update/.staging"));
    EXPECT_FALSE(tree.exists("update/.staging.replaced"));
    const QString log = tree.log();
    EXPECT_TRUE(log.contains("解压缩更新包: 0"));
    const int failed = log.indexOf("更新文件替换失败");
    ASSERT_GE(failed, 0) << log.toStdString();
    EXPECT_TRUE(log.mid(failed).section('\n', 0, 0).contains(tree.path("data/config.txt")))
        << log.mid(failed).section('\n', 0, 0).toStdString();

    // Once the folder can be written, the next start applies the kept package.
    ASSERT_TRUE(QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile::remove(tree.path("client_calls.txt"));
    EXPECT_EQ(tree.runElevated({}), 0);
    ASSERT_TRUE(tree.waitForClientCall());
    expectUpdated(tree);
    EXPECT_EQ(tree.read("a.txt"), "new a");
    EXPECT_EQ(tree.read("b/new.txt"), "new b");
}

// A package that cannot be unpacked for a reason of the install's own (no
// room for its files, a folder it may not write to) is removed like any
// package that did not unpack, the install is untouched, and the log gives
// the system's reason. The client fetches the package again, and once the
// install can take it, it is laid over the install.
TEST(Launcher, PackageThatFindsNoRoomOrNoRightToUnpackIsRemovedAndTheLogSaysWhy)
{
    const struct
    {
        const char* name;
        std::function<void(LauncherTree&)> hinder;
        std::function<void(LauncherTree&)> clear;
        const char* reason;
    } cases[] = {
        { "no room", [](LauncherTree& tree) { tree.fileSizeLimit = 64 * 1024; },
            [](LauncherTree& tree) { tree.fileSizeLimit = 0; }, "File too large" },
        // What an earlier run left in the staging folder cannot be cleared,
        // nor can anything be unpacked there.
        { "no right to write",
            [](LauncherTree& tree) {
                tree.asPlainUser = true;
                tree.write("update/.staging/left.txt", "left");
                ASSERT_TRUE(QFile::setPermissions(tree.path("update/.staging"), QFile::ReadOwner | QFile::ExeOwner));
            },
            [](LauncherTree& tree) {
                QFile::setPermissions(
                    tree.path("update/.staging"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            },
            "Permission denied" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherTree tree;
        install(tree);
        const auto before = tree.installedFiles();
        const QByteArray package = PackageBuilder::sevenZip(updateFiles());
        tree.putPackage(package, md5Text(package));
        c.hinder(tree);

        EXPECT_EQ(tree.runElevated({}), 0);
        ASSERT_TRUE(tree.waitForClientCall());
        EXPECT_EQ(tree.installedFiles(), before);
        EXPECT_FALSE(tree.exists("update/pkg"));
        EXPECT_FALSE(tree.exists("update/dat"));
        const QString log = tree.log();
        const int reason = log.indexOf(c.reason);
        const int result = log.indexOf("解压缩更新包: 0 ");
        ASSERT_GE(reason, 0) << log.toStdString();
        EXPECT_GT(result, reason) << "the reason comes before the result line: " << log.toStdString();
        EXPECT_TRUE(log.contains("删除文件: " + tree.path("update/pkg") + "1"));
        EXPECT_TRUE(log.contains("删除文件: " + tree.path("update/dat") + "1"));

        c.clear(tree);
        tree.putPackage(package, md5Text(package));
        QFile::remove(tree.path("client_calls.txt"));
        EXPECT_EQ(tree.runElevated({}), 0);
        ASSERT_TRUE(tree.waitForClientCall());
        expectUpdated(tree);
    }
}
