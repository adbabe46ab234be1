// A package laid over an install in this process, where the move can be
// interrupted at a chosen file.
#include "hot_update.h"
#include "log_capture.h"
#include "package_builder.h"
#include "staged_tree.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

// The new file's rename fails after the old one was set aside: the old file
// goes back with every file moved in before it, and the log says all was
// restored only when it was.
TEST(HotUpdate, AFileThatCannotMoveInLeavesTheOldOneInPlaceAndTheLogTrue)
{
    const struct
    {
        const char* name;
        bool placeTaken; // a folder takes the old file's place, so it cannot go back
        const char* logged;
    } cases[] = {
        { "the old file goes back", false, "更新文件替换失败, 已替换的文件均已还原: " },
        { "the old file cannot go back", true, "更新文件替换失败, 部分原文件未能还原: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = TestEnv::freshDir("install");
        TestEnv::useAppDir(dir);
        write(dir + "/a.txt", "old a");
        write(dir + "/data/config.txt", "old config");
        const QString package = dir + "/update/pkg";
        write(package,
            PackageBuilder::sevenZip(
                { { "a.txt", "new a" }, { "data/config.txt", "new config" }, { "plugins/new.ms", "new" } }));
        const QString staging = dir + "/update/.staging";
        // Files move in sorted order: a.txt is in when data/config.txt fails.
        StagedTree::setMoveHook([&](const QString& relative) {
            if (relative != "data/config.txt")
                return;
            QFile::remove(staging + "/" + relative);
            if (c.placeTaken)
                QDir().mkpath(dir + "/" + relative);
        });
        LogCapture log;
        const HotUpdate::Result result = HotUpdate(package, dir, staging).apply();
        StagedTree::setMoveHook({});

        EXPECT_EQ(result, HotUpdate::Result::Postponed);
        EXPECT_EQ(read(dir + "/a.txt"), "old a");
        EXPECT_FALSE(QFileInfo::exists(dir + "/plugins"));
        const QString aside = dir + "/update/.staging.replaced";
        EXPECT_EQ(read(c.placeTaken ? aside + "/data/config.txt" : dir + "/data/config.txt"), "old config");
        EXPECT_EQ(QFileInfo::exists(aside), c.placeTaken) << "the set-aside files wait only when they could not go back";
        const QStringList lines = log.lines().filter("更新文件替换失败");
        ASSERT_EQ(lines.size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(c.logged)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(dir + "/data/config.txt")) << lines[0].toStdString();
        if (c.placeTaken) {
            EXPECT_TRUE(lines[0].contains(aside)) << "the log says where the old file waits";
        }
    }
}
