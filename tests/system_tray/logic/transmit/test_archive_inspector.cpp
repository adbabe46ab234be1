#include "archive_inspector.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The archive's bytes in a file of its own.
QString archiveFile(const QByteArray& archive)
{
    return TestFiles::writeFile(TestEnv::freshDir("archive") + "/made.7z", archive);
}

} // namespace

TEST(ArchiveInspector, EntryNamesThatLeaveTheTargetAreNotContained)
{
    const struct
    {
        const char* path;
        bool contained;
    } cases[] = {
        { "a.png", true },
        { "sub/dir/a.png", true },
        { "a..b/c", true },
        { "..a/b", true },
        { "...", true },
        { "", false },
        { "..", false },
        { "../a", false },
        { "sub/../../a", false },
        { "sub\\..\\a", false },
        { "/etc/passwd", false },
        { "\\server\\share", false },
        { "C:/Windows/x.dll", false },
        { "c:x", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveInspector::isContainedPath(QString::fromUtf8(c.path)), c.contained) << c.path;
}

TEST(ArchiveInspector, ListsEachArchiveAndRefusesAnyEntryThatCouldLandOutside)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString work = TestEnv::freshDir("work");
    QDir(work).mkpath("scene/maps/deep");
    QDir(work).mkpath("inner/most");
    TestFiles::writeFile(work + "/scene/room.max", "scene");
    TestFiles::writeFile(work + "/scene/maps/deep/wood.jpg", "wood");
    TestFiles::writeFile(work + "/outside.txt", "outside");
    QFile::link("/etc/hostname", work + "/scene/link");
    const QString garbage = TestFiles::writeFile(TestEnv::freshDir("garbage") + "/bad.7z", TestFiles::randomBytes(500));

    const struct
    {
        const char* name;
        QString archive;
        const char* reason; // empty: accepted
    } cases[] = {
        { "nested folders", archiveFile(TestArchives::pack(work + "/scene", {}, { "room.max", "maps" })), "" },
        { "parent step", archiveFile(TestArchives::pack(work + "/inner/most", { "-spf" }, { "../../outside.txt" })),
            "超出解压目录" },
        { "absolute path", archiveFile(TestArchives::pack(work, { "-spf" }, { work + "/outside.txt" })),
            "超出解压目录" },
        { "symbolic link", archiveFile(TestArchives::pack(work + "/scene", { "-snl" }, { "link" })), "链接" },
        { "not an archive", garbage, "无法读取压缩包内容" },
        { "missing file", work + "/none.7z", "无法读取压缩包内容" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        const bool accepted = ArchiveInspector::entriesStayInside(c.archive, reason);
        EXPECT_EQ(accepted, QString(c.reason).isEmpty()) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
    }
}
