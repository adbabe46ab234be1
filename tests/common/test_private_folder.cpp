#include "platform/private_folder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    for (const QString& name : {"link", "file"}) {
        QString error;
        EXPECT_FALSE(PrivateFolder::ensure(root + "/" + name, error)) << name.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(PrivateFolder::ownedNotLink(root + "/link"));
    EXPECT_TRUE(PrivateFolder::ownedNotLink(root + "/file"));
}

TEST(PrivateFolder, TempRootIsPerUserUnderTheTemporaryFolder)
{
    const QString path = PrivateFolder::tempRoot();
    EXPECT_TRUE(path.startsWith(QDir::tempPath() + "/vantrel-"));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
