#include "platform/held_folder.h"
#include "platform/private_file.h"
#include "platform/private_folder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PrivateFolder, MadeWithOwnerOnlyRightsAndTightenedWhenFound)
{
    const QString root = TestEnv::freshDir("private");
    QString error;
    const QString made = root + "/a/b";
    ASSERT_TRUE(PrivateFolder::ensure(made, error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(made).permissions() & 0x0077, 0);

    const QString open = root + "/open";
    QDir().mkpath(open);
    QFile::setPermissions(open, QFileDevice::Permissions(0x7777));
    ASSERT_TRUE(PrivateFolder::ensure(open, error));
    EXPECT_EQ(QFileInfo(open).permissions() & 0x0077, 0);
}

TEST(PrivateFolder, RefusesALinkOrAFileInItsPlace)
{
    const QString root = TestEnv::freshDir("private_refused");
    QDir().mkpath(root + "/elsewhere");
    ASSERT_TRUE(QFile::link(root + "/elsewhere", root + "/link"));
    QFile file(root + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    for (const QString name : {"link", "file"}) {
        QString error;
        EXPECT_FALSE(PrivateFolder::ensure(root + "/" + name, error)) << name.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(PrivateFolder::ownedNotLink(root + "/link"));
    EXPECT_TRUE(PrivateFolder::ownedNotLink(root + "/file"));
}

int modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Only a plain file of this user is tightened: a link in the file's place is
// not followed, and another user's file keeps its mode.
TEST(PrivateFile, MadeOrTightenedOnlyWhenItIsThisUsersPlainFile)
{
    const QString root = TestEnv::freshDir("private_files");
    const QString target = root + "/target";
    QFile(target).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(target).constData(), 0644);
    ASSERT_TRUE(QFile::link(target, root + "/link"));
    QFile(root + "/open").open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(root + "/open").constData(), 0666);
    const bool canGiveAway = QFile(root + "/foreign").open(QIODevice::WriteOnly)
        && ::chmod(QFile::encodeName(root + "/foreign").constData(), 0644) == 0
        && ::chown(QFile::encodeName(root + "/foreign").constData(), 65534, 65534) == 0;

    const struct
    {
        const char* name;
        bool ours;
        int mode;
    } cases[] = {
        { "missing", true, 0600 },
        { "open", true, 0600 },
        { "link", false, 0777 },
        { "foreign", false, 0644 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (QLatin1String(c.name) == QLatin1String("foreign") && !canGiveAway)
            continue; // only root can hand a file to another user
        EXPECT_EQ(PrivateFile::ensure(root + "/" + c.name), c.ours);
        EXPECT_EQ(modeOf(root + "/" + c.name), c.mode);
    }
    EXPECT_EQ(modeOf(target), 0644) << "the link's target is left alone";
}

TEST(PrivateFolder, TempRootIsPerUserUnderTheTemporaryFolder)
{
    const QString path = PrivateFolder::tempRoot();
    EXPECT_TRUE(path.startsWith(QDir::tempPath() + "/vantrel-"));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// Where another user holds the shared temporary folder's name, each process
// makes a folder of its own beside it, locked while it runs. What ended
// processes left there (a killed client's preview pictures, up to four of
// 520 MiB) goes at the next start, following no link; a folder that a
// running process holds, another user's folder of the name, a link of the
// name and this process's own folder stay, and so does what a link inside
// leads to.
TEST(PrivateFolder, TempRootsThatEndedProcessesLeftGo)
{
    QString shared, squatted;
    if (!TestEnv::squatTempDir(shared, squatted))
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const TestEnv::ScopedEnv temp("TMPDIR", shared);
    const QString own = PrivateFolder::tempRoot();
    ASSERT_TRUE(own.startsWith(squatted + "-")) << own.toStdString();
    const QString elsewhere = TestEnv::freshDir("elsewhere");
    QFile kept(elsewhere + "/kept");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const auto folderWithAFile = [](const QString& folder) {
        QDir().mkpath(folder + "/vantrel_preview");
        QFile picture(folder + "/vantrel_preview/render");
        return picture.open(QIODevice::WriteOnly) && picture.write("render") == 6;
    };
    const QString killed = squatted + "-Ki11ed";
    ASSERT_TRUE(folderWithAFile(killed));
    ASSERT_TRUE(QFile::link(elsewhere, killed + "/vantrel_preview/inside"));
    const QString running = squatted + "-Runn1n";
    ASSERT_TRUE(folderWithAFile(running));
    QString error;
    const std::shared_ptr<HeldFolder> held = HeldFolder::open(running, error);
    ASSERT_TRUE(held && held->lock());
    const QString foreign = squatted + "-F0reig";
    ASSERT_TRUE(folderWithAFile(foreign));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    const QString link = squatted + "-L1nked";
    ASSERT_TRUE(QFile::link(elsewhere, link));
    ASSERT_TRUE(folderWithAFile(own));

    EXPECT_EQ(PrivateFolder::removeLeftoverTempRoots(), 1);

    EXPECT_FALSE(QFileInfo::exists(killed));
    for (const QString& stays : { running, foreign, own })
        EXPECT_TRUE(QFileInfo::exists(stays + "/vantrel_preview/render")) << stays.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/kept"));
}

} // namespace
