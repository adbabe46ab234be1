#include "archive_inspector.h"
#include "hostile_archives.h"
#include "runner_fakes.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"
#include "zipper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Whether the archive's entries all stay inside the folder it is unpacked
// into; false with the reason.
bool entriesStayInside(const QString& archive, QString& reason)
{
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archive);
    reason = inspection.reason;
    return inspection.verdict == ArchiveInspector::Inspection::Verdict::Safe;
}

// The archive's bytes in a file of its own.
QString archiveFile(const QByteArray& archive)
{
    return TestFiles::writeFile(TestEnv::freshDir("archive") + "/made.7z", archive);
}

// The most memory the process has held since the last reset, in bytes.
qint64 residentPeak()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void resetResidentPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The processes this one has started and not yet reaped, of all its threads.
QStringList childProcesses()
{
    QStringList children;
    for (const QString& thread : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + thread + "/children");
        if (list.open(QIODevice::ReadOnly))
            children += QString::fromLatin1(list.readAll()).split(' ', Qt::SkipEmptyParts);
    }
    return children;
}

// The listing may take as long as a busy machine needs: a bound other than
// time must answer first.
class UnhurriedListing
{
public:
    UnhurriedListing() { ArchiveInspector::setListingTimeLimit(std::chrono::hours(1)); }
    ~UnhurriedListing() { ArchiveInspector::setListingTimeLimit(std::chrono::milliseconds(0)); }
};

// A folder name of about 3,800 characters: 15 steps of 254.
QString deepFolder()
{
    QStringList steps;
    for (int i = 0; i < 15; ++i)
        steps << QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')) + QString(250, 'x');
    return steps.join('/');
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
        const bool accepted = entriesStayInside(c.archive, reason);
        EXPECT_EQ(accepted, QString(c.reason).isEmpty()) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
    }
}

// The entries an unpacking in parts keeps tell which block the archiver
// decodes each from its start: one solid block for all, a block each when
// nothing is solid, and none where an entry is stored as it is (read, not
// decoded) or packed on its own in a zip.
TEST(ArchiveInspector, EachEntryKeepsTheBlockTheArchiverDecodesItFrom)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    std::map<QString, QByteArray> files;
    for (int i = 0; i < 3; ++i)
        files[QStringLiteral("Cam01/f%1.png").arg(i)] = TestFiles::randomBytes(20000);
    const struct
    {
        const char* name;
        QStringList switches;
        QList<int> blocks;
        bool stored;
    } cases[] = {
        { "a solid 7z", { "-t7z", "-mx1", "-ms=on" }, { 0, 0, 0 }, false },
        { "a 7z of files on their own", { "-t7z", "-mx1", "-ms=off" }, { 0, 1, 2 }, false },
        { "a stored 7z", { "-t7z", "-mx0" }, { -1, -1, -1 }, true },
        { "a stored solid 7z", { "-t7z", "-mx0", "-ms=on" }, { -1, -1, -1 }, true },
        { "a zip", { "-tzip", "-mx1" }, { -1, -1, -1 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ArchiveInspector::Entry> entries;
        const ArchiveInspector::Inspection inspection
            = ArchiveInspector::inspect(archiveFile(TestArchives::archiveOf(files, QString(), c.switches)), &entries);
        ASSERT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Safe) << inspection.reason.toStdString();
        QList<int> blocks;
        for (const ArchiveInspector::Entry& entry : entries) {
            if (entry.folder)
                continue;
            blocks << entry.block;
            EXPECT_EQ(entry.stored, c.stored) << entry.name.toStdString();
        }
        EXPECT_EQ(blocks, c.blocks);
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
            = entriesStayInside(archiveFile(TestArchives::tarOf({ QString::fromUtf8(c.name) })), reason);
        EXPECT_EQ(accepted, c.accepted) << reason.toStdString();
    }
}

// A single compressed stream lists no size (bzip2) or the one its trailer
// claims (gzip, xz), and unpacks to whatever it inflates to: nothing vouches
// for its size, so it is never unpacked, however small it claims to be.
TEST(ArchiveInspector, OnlyFormatsThatHoldEachFileToItsListedSizeVouchForTheirSizes)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    constexpr qint64 kSize = 1 << 20;
    const struct
    {
        const char* format;
        QByteArray archive;
        bool vouched;
        qint64 listedSize;
        const char* refusal;
    } cases[] = {
        { "7z", TestArchives::zerosAs("7z", kSize), true, kSize, "" },
        { "zip", TestArchives::zerosAs("zip", kSize), true, kSize, "" },
        { "tar", TestArchives::tarOf({ "a.png", "b.png" }), true, 8, "" },
        { "gzip", TestArchives::zerosAs("gzip", kSize), false, kSize, "不支持的格式 gzip" },
        { "gzip", TestArchives::gzipClaiming(kSize, 1000), false, 1000, "不支持的格式 gzip" },
        { "bzip2", TestArchives::zerosAs("bzip2", kSize), false, 0, "不支持的格式 bzip2" },
        { "xz", TestArchives::zerosAs("xz", kSize), false, kSize, "不支持的格式 xz" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archiveFile(c.archive));
        ASSERT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Safe) << inspection.reason.toStdString();
        EXPECT_EQ(inspection.format, c.format);
        EXPECT_EQ(inspection.sizesVouched, c.vouched);
        EXPECT_EQ(inspection.unpackedSize, c.listedSize);
        QString refusal;
        EXPECT_EQ(inspection.fitsInto(std::numeric_limits<qint64>::max(), refusal), c.vouched);
        if (!c.vouched) {
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("无法确认压缩包解压后的大小, 不予解压: ")))
                << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << refusal.toStdString();
        }
    }
}

// The ground the size check stands on: the archiver stops a file at the size
// the headers of a 7z or zip archive list, however much more its data holds.
TEST(ArchiveInspector, TheArchiverStopsAFileAtTheSizeAZipOr7zArchiveLists)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    constexpr qint64 kActual = 20 << 20;
    constexpr quint32 kClaimed = 1000;
    for (const char* format : { "7z", "zip" }) {
        SCOPED_TRACE(format);
        const QString archive = archiveFile(TestArchives::understated(format, kActual, kClaimed));
        const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archive);
        EXPECT_TRUE(inspection.sizesVouched);
        EXPECT_EQ(inspection.unpackedSize, kClaimed);

        const QString target = TestEnv::freshDir("unpacked");
        Zipper zipper(archive, target);
        EXPECT_FALSE(zipper.uncompress()) << "the data runs on past the listed size";
        qint64 written = 0;
        for (const QFileInfo& file : QDir(target).entryInfoList(QDir::Files | QDir::Hidden))
            written += file.size();
        EXPECT_LE(written, qint64(kClaimed));
    }
}

TEST(ArchiveInspector, AListingVouchesForItsSizesOnlyWhenEachEntryStatesOne)
{
    const struct
    {
        const char* name;
        const char* listing;
        const char* format;
        bool vouched;
    } cases[] = {
        { "every size stated", "Path = a.png\nSize = 4\n\nPath = sub\nSize = 0\n\n", "7z", true },
        { "an empty size", "Path = a.png\nSize = 4\n\nPath = b.png\nSize = \n\n", "zip", false },
        { "an entry without a size line", "Path = a.png\nSize = 4\n\nPath = b.png\n\n", "zip", false },
        { "a name that adds a size line", "Path = a.png\nSize = 4\nSize = 4\n\n", "7z", false },
        { "a format that is not held to its sizes", "Path = a.png\nSize = 4\n\n", "gzip", false },
        { "a format not known", "Path = a.png\nSize = 4\n\n", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ArchiveInspector::Inspection inspection
            = ArchiveInspector::readListing(QString::fromUtf8(c.listing), QString::fromUtf8(c.format));
        EXPECT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Safe);
        EXPECT_EQ(inspection.sizesVouched, c.vouched);
    }
}

// The format is the archive's own "Type" line; a comment that follows it
// cannot name another.
TEST(ArchiveInspector, TheFormatIsTakenFromTheArchivesOwnBlockOnly)
{
    const QString comment = "Listing archive: x\n\n--\nPath = x\nType = gzip\nComment = \n{\nType = 7z\n}\n\n"
                            "----------\nPath = a\nSize = 1\n";
    EXPECT_EQ(ArchiveInspector::formatOf(comment), "gzip");
    EXPECT_EQ(ArchiveInspector::formatOf("Listing archive: x\r\n\r\n--\r\nPath = x\r\nType = zip\r\n"), "zip");
    EXPECT_EQ(ArchiveInspector::formatOf("Path = a\nType = 7z\n"), "") << "no archive block";
    EXPECT_EQ(ArchiveInspector::formatOf("--\nPath = x\n\nType = 7z\n"), "") << "not within the block";
}

TEST(ArchiveInspector, AnArchiveFitsOnlyIntoTheRoomItsListedSizesNeed)
{
    ArchiveInspector::Inspection inspection
        = ArchiveInspector::readListing("Path = a.png\nSize = 3000\n\nPath = b.png\nSize = 1000\n\n", "7z");
    QString refusal;
    EXPECT_TRUE(inspection.fitsInto(4000, refusal)) << refusal.toStdString();
    EXPECT_FALSE(inspection.fitsInto(3999, refusal));
    EXPECT_EQ(refusal, QStringLiteral("磁盘空间不足: 解压需要 4000 字节, 可用 3999 字节"));
    inspection.verdict = ArchiveInspector::Inspection::Verdict::Unsafe;
    inspection.reason = QStringLiteral("压缩包中含有链接文件: x");
    EXPECT_FALSE(inspection.fitsInto(4000, refusal));
    EXPECT_EQ(refusal, inspection.reason);
}

// A 7z of 100,000 empty files under a folder name of 3,800 characters takes
// 8 MB and lists 390 MB of text. The listing is read as it comes and refused
// once it passes its bound, however slowly the machine lists it: the lister
// is ended there, the text is never held, and the refusal says why.
TEST(ArchiveInspector, AListingPastItsSizeIsRefusedQuicklyWithoutBeingHeld)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString archive = archiveFile(HostileArchives::emptyFiles7z(100000, deepFolder()));
    const UnhurriedListing unhurried;
    resetResidentPeak();
    const qint64 before = residentPeak();
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archive);
    const qint64 grown = residentPeak() - before;

    EXPECT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Unreadable);
    EXPECT_EQ(inspection.reason, QStringLiteral("压缩包列表过大, 不予解压: 超过 %1 字节").arg(96 << 20));
    EXPECT_EQ(childProcesses(), QStringList()) << "the lister is ended and reaped";
    EXPECT_LT(grown, 32 << 20) << "bytes more at the peak";
}

// Each bound of the listing, passed by an archive the real archiver lists
// (or a lister that never ends), is refused by name; the largest legitimate
// result, 10,000 frames of 10 render elements, passes.
TEST(ArchiveInspector, EachBoundOfTheListingRefusesByName)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const struct
    {
        const char* name;
        QByteArray archive;
        const char* reason; // empty: accepted
        qint64 entries;
    } cases[] = {
        { "100,000 frames", HostileArchives::emptyFiles7z(100000, "Cam01_VRayRawLighting"), "", 100001 },
        { "a name of 20,000 characters", HostileArchives::emptyFiles7z(1, QString(20000, 'n')),
            "压缩包列表中的行过长, 不予解压: 超过 16384 字节", 0 },
        { "250,001 files", HostileArchives::emptyFiles7z(250001, "r"), "压缩包内文件过多, 不予解压: 超过 250000 个",
            0 },
    };
    const UnhurriedListing unhurried;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archiveFile(c.archive));
        EXPECT_EQ(inspection.reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(childProcesses(), QStringList()) << "the lister is ended and reaped";
        if (QString(c.reason).isEmpty()) {
            EXPECT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Safe);
            EXPECT_EQ(inspection.entryCount, c.entries);
            EXPECT_TRUE(inspection.sizesVouched);
        }
    }
}

// A line is bounded while it is still coming: a lister that prints one line
// of 90 MB (below the listing's own bound) is refused for the line's length
// without the line in memory.
TEST(ArchiveInspector, ALongLineIsRefusedWithoutBeingHeld)
{
    RunnerFakes::appDirWithScript("7z/vtl_7z",
        "printf -- '--\\nPath = x\\nType = 7z\\n\\n----------\\nPath = '\n"
        "head -c 94371840 /dev/zero | tr '\\0' n");
    resetResidentPeak();
    const qint64 before = residentPeak();
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect("a.7z");
    const qint64 grown = residentPeak() - before;

    EXPECT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Unreadable);
    EXPECT_EQ(inspection.reason, QStringLiteral("压缩包列表中的行过长, 不予解压: 超过 16384 字节"));
    EXPECT_LT(grown, 16 << 20) << "bytes more at the peak";
}

// The archiver makes the folders that names imply, so they count as entries:
// 150,000 files in folders of their own are 300,000 entries, past the bound,
// and 125,000 are 250,000, at it.
TEST(ArchiveInspector, TheEntryBoundCountsTheFoldersThatNamesImply)
{
    const struct
    {
        int files;
        const char* reason; // empty: accepted
    } cases[] = {
        { 150000, "压缩包内文件过多, 不予解压: 超过 250000 个" },
        { 125000, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        QString listing;
        for (int i = 0; i < c.files; ++i)
            listing += QStringLiteral("Path = f%1/Cam01.png\nSize = 1\n\n").arg(i);
        const ArchiveInspector::Inspection inspection = ArchiveInspector::readListing(listing, "7z");
        EXPECT_EQ(inspection.reason.toStdString(), c.reason);
        if (QString(c.reason).isEmpty()) {
            EXPECT_EQ(inspection.entryCount, 2 * c.files);
        }
    }
}

// A lister that stops printing is ended once the listing's time is up.
TEST(ArchiveInspector, AListingThatTakesTooLongIsRefused)
{
    RunnerFakes::appDirWithScript(
        "7z/vtl_7z", "printf -- '--\\nPath = x\\nType = 7z\\n\\n----------\\nPath = a.png\\n'\nexec sleep 3600");
    ArchiveInspector::setListingTimeLimit(std::chrono::milliseconds(500));
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect("a.7z");
    ArchiveInspector::setListingTimeLimit(std::chrono::milliseconds(0));
    EXPECT_EQ(childProcesses(), QStringList()) << "the lister is ended and reaped, not left sleeping";
    EXPECT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Unreadable);
    EXPECT_EQ(inspection.reason, QStringLiteral("读取压缩包列表超时, 不予解压: 超过 1 秒"));
}

// After the entries the archiver may sum up its warnings ("Warnings: 1" for
// data after the end of a zip); such a line is the listing's end, and one
// that entries follow is a name that broke a line.
TEST(ArchiveInspector, TheArchiversSummaryMayOnlyEndTheListing)
{
    const struct
    {
        const char* name;
        const char* listing;
        ArchiveInspector::Inspection::Verdict verdict;
    } cases[] = {
        { "at the end", "Path = a.png\nSize = 4\n\n\nWarnings: 1\n\n", ArchiveInspector::Inspection::Verdict::Safe },
        { "two at the end", "Path = a.png\nSize = 4\n\nWarnings: 1\nErrors: 2\n",
            ArchiveInspector::Inspection::Verdict::Unreadable },
        { "entries after it", "Path = a.png\nWarnings: 1\nSize = 4\n\n",
            ArchiveInspector::Inspection::Verdict::Unreadable },
        { "not a count", "Path = a.png\nSize = 4\n\nWarnings: x\n", ArchiveInspector::Inspection::Verdict::Unreadable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveInspector::readListing(QString::fromUtf8(c.listing), "zip").verdict, c.verdict);
    }

    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const ArchiveInspector::Inspection tail
        = ArchiveInspector::inspect(archiveFile(TestArchives::zerosAs("zip", 1000) + "data after the end"));
    EXPECT_EQ(tail.verdict, ArchiveInspector::Inspection::Verdict::Safe) << tail.reason.toStdString();
    EXPECT_EQ(tail.format, "zip");
    EXPECT_EQ(tail.unpackedSize, 1000);
}
