#include "filepath.h"
#include "test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

struct JoinCase
{
    std::initializer_list<QString> parts;
    QString expected;
};

TEST(FilepathJoin, FollowsTheSlashRules)
{
    const JoinCase cases[] = {
        {{"C:\\data\\", "scenes", "a.max"}, "C:/data/scenes/a.max"},
        {{"/tmp/", "/x/", "y"}, "/tmp/x/y"},
        {{"C:/data"}, "C:/data/"},
        {{"a", "", "c"}, "a/c"},
        {{"a", "b", ""}, "a/b/"},
        {{"", "b"}, "/b"},
        {{"C:\\a\\", "b"}, "C:/a/b"},
        {{"a", "//b"}, "a//b"},
        {{"a"}, "a/"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filepath::join(c.parts), c.expected) << c.expected.toStdString();
}

namespace {

QString writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(FilepathNames, BaseKeepsAllSuffixesAndBaseWithoutSuffixDropsTheLast)
{
    EXPECT_EQ(Filepath::base("/x/y/scene.tar.gz"), "scene.tar.gz");
    EXPECT_EQ(Filepath::base("/x/y/scene"), "scene");
    EXPECT_EQ(Filepath::baseWithoutSuffix("/x/scene.tar.gz"), "scene.tar");
    EXPECT_EQ(Filepath::baseWithoutSuffix("/x/scene"), "scene");
    EXPECT_EQ(Filepath::dir("/x/y/missing.txt"), "/x/y");
}

TEST(FilepathRemove, RefusesShortAndProtectedPaths)
{
    const QString home = QDir::homePath();
    const QString guard = writeFile(home + "/keep.txt", "x");
    for (const QString& path : {QString("C:/"), QString("D:"), QString("abc"), QString("/"), home, QString("/tmp"),
                                QString("/home"), QString("toplevel")})
        EXPECT_FALSE(Filepath::remove(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(guard));
    EXPECT_FALSE(Filepath::remove(TestEnv::sandbox() + "/missing"));
}

TEST(FilepathRemove, DeletesFilesAndWholeFolders)
{
    const QString dir = TestEnv::freshDir("remove");
    writeFile(dir + "/tree/a/b.txt", "b");
    writeFile(dir + "/file.txt", "f");
    EXPECT_TRUE(Filepath::remove(dir + "/file.txt"));
    EXPECT_TRUE(Filepath::remove(dir + "/tree"));
    EXPECT_FALSE(Filepath::exists(dir + "/tree"));
    EXPECT_FALSE(Filepath::exists(dir + "/file.txt"));
}

TEST(FilepathCopy, ReplacesFilesAndFoldersAndCreatesParents)
{
    const QString dir = TestEnv::freshDir("copy");
    const QString source = writeFile(dir + "/src.bin", QByteArray("payload\0with zero", 17));
    QString error;
    writeFile(dir + "/over/file", "old");
    ASSERT_TRUE(Filepath::copyFile(source, dir + "/over/file", error));
    EXPECT_EQ(readFile(dir + "/over/file"), readFile(source));

    writeFile(dir + "/folder/inner.txt", "x");
    ASSERT_TRUE(Filepath::copyFile(source, dir + "/folder", error));
    EXPECT_TRUE(QFileInfo(dir + "/folder").isFile());

    ASSERT_TRUE(Filepath::copyFile(source, dir + "/new/deep/target", error));
    EXPECT_EQ(readFile(dir + "/new/deep/target"), readFile(source));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(Filepath::copyFile(source, "C:/", error));
}

TEST(FilepathCopy, AFailedCopyLeavesTheTargetAsItWas)
{
    const QString dir = TestEnv::freshDir("copyfail");
    const QString target = writeFile(dir + "/target.txt", "precious");
    QString error;
    EXPECT_FALSE(Filepath::copyFile(dir + "/missing", target, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"target.txt"}) << "no staging file left behind";
}

TEST(FilepathInfo, SizeMd5AndUse)
{
    const QString dir = TestEnv::freshDir("info");
    const QString empty = writeFile(dir + "/empty", "");
    QByteArray big(20480 * 3 + 7, 'z');
    const QString large = writeFile(dir + "/large", big);

    QString digest = "unchanged";
    EXPECT_FALSE(Filepath::fileMd5(digest, dir + "/missing"));
    EXPECT_EQ(digest, "unchanged");
    ASSERT_TRUE(Filepath::fileMd5(digest, empty));
    EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_TRUE(Filepath::fileMd5(digest, large));
    EXPECT_EQ(digest, QString(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex()));

    qint64 size = -5;
    EXPECT_FALSE(Filepath::fileSize(size, dir + "/missing"));
    EXPECT_EQ(size, -5);
    ASSERT_TRUE(Filepath::fileSize(size, large));
    EXPECT_EQ(size, big.size());

    EXPECT_FALSE(Filepath::fileBeingUsed(large));
    EXPECT_FALSE(Filepath::fileBeingUsed(dir + "/missing"));
    EXPECT_FALSE(Filepath::exists(dir + "/missing")) << "the check creates nothing";
}

TEST(FilepathInfo, ARunningProgramIsInUse)
{
    const QString dir = TestEnv::freshDir("busy");
    const QString program = dir + "/busy_program";
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    QProcess process;
    process.start(program, {"30"});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_TRUE(Filepath::fileBeingUsed(program));
    process.kill();
    process.waitForFinished();
    EXPECT_FALSE(Filepath::fileBeingUsed(program));

    const QString script = dir + "/busy_script";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nsleep 30\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    process.start(script, QStringList());
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_TRUE(TestEnv::waitUntil([&script] { return Filepath::fileBeingUsed(script); }));
    process.kill();
    process.waitForFinished();
}

TEST(FilepathRename, MovesButNeverReplaces)
{
    const QString dir = TestEnv::freshDir("rename");
    writeFile(dir + "/a", "a");
    writeFile(dir + "/b", "b");
    EXPECT_FALSE(Filepath::rename(dir + "/a", dir + "/b"));
    EXPECT_TRUE(Filepath::rename(dir + "/a", dir + "/c"));
    EXPECT_EQ(readFile(dir + "/c"), "a");
    EXPECT_TRUE(Filepath::createDir(dir + "/x/y/z"));
    EXPECT_TRUE(Filepath::createDir(dir + "/x/y/z"));
}
