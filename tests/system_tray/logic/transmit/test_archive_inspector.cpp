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

// An archiver that prints entry names as they are splits a name with a line
// break over lines of its own; a ".." after a separator on such a line is
// still a step out of the folder.
TEST(ArchiveInspector, ANameSplitByALineBreakCannotHideAParentStep)
{
    using Verdict = ArchiveInspector::Inspection::Verdict;
    const struct
    {
        const char* name; // the entry's name
        Verdict verdict;
        const char* reason;
    } cases[] = {
        { "x\n/../../evil = 1", Verdict::Unsafe, "超出解压目录" },
        { "x\n\\..\\..\\evil = 1", Verdict::Unsafe, "超出解压目录" },
        { "x\n /../../evil = 1", Verdict::Unsafe, "超出解压目录" },
        { "x\nSize = 4\nPath = ../../evil", Verdict::Unsafe, "超出解压目录" },
        // A piece without " =" cannot be told from a broken listing.
        { "a/\n../b", Verdict::Unreadable, "无法解析" },
        { "x\n/../../evil", Verdict::Unreadable, "无法解析" },
        { "notes\nv2 = final.txt", Verdict::Safe, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString listing = "Path = " + QString::fromUtf8(c.name) + "\nSize = 4\nAttributes = A -rw-r--r--\n\n";
        const ArchiveInspector::Inspection inspection = ArchiveInspector::readListing(listing);
        EXPECT_EQ(inspection.verdict, c.verdict) << inspection.reason.toStdString();
        EXPECT_TRUE(inspection.reason.contains(QString::fromUtf8(c.reason))) << inspection.reason.toStdString();
    }
}

// The same names in a real archive, listed by the application's archiver.
TEST(ArchiveInspector, LineBreaksInRealEntryNamesLeadNowhereOutside)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {
        { "x\n/../../evil.txt", false },
        { "x\r/../../evil.txt", false },
        // "\n.." is a name, not a step.
        { "a/\n../b.txt", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        const bool accepted
            = ArchiveInspector::entriesStayInside(archiveFile(TestArchives::tarOf({ QString::fromUtf8(c.name) })), reason);
        EXPECT_EQ(accepted, c.accepted) << reason.toStdString();
    }
}
