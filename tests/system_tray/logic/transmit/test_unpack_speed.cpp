// What the client adds to the archiver's own time when a result of many small
// files arrives: the real archiver and the real unpack task, on ext4, on
// tmpfs and on an NTFS disk of 64 KiB clusters mounted through ntfs-3g for
// another owner (each file a request to a program of its own). A result
// whose folder is new arrives by one rename after one walk of what the
// archiver wrote; a result merged into a folder that has it already (a
// second download) costs one step a file, the folders staying (on a disk
// without room for the result twice, in parts, each unpacked by a list of
// names), and one merged into the save folder itself (no result folder) a
// rename a folder that the save folder has not. In the suite it checks what holds at any
// speed: every file arrives and the user's stay. The times, and how they
// compare with the archiver's, are the benchmark's (bench/unpack, which
// runs this with VTL_UNPACK_SPEED_RATIOS=1 and prints the bounds).
// VTL_UNPACK_SPEED_FILES sets how many files (the figures in the README are
// of 40,000), VTL_UNPACK_SPEED_DISKS which disks ("ext4,tmpfs,ntfs", all by
// default).
#include "log_capture.h"
#include "output_watch.h"
#include "settings.h"
#include "small_disk.h"
#include "task_unzip.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"
#include "unpack_plan.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

int fileCount()
{
    const int asked = qEnvironmentVariableIntValue("VTL_UNPACK_SPEED_FILES");
    return asked > 0 ? asked : 20000;
}

// files of 1 KiB in folders of render elements ("Cam01_Element00" on),
// stored in a zip archive by the real archiver, or packed with other
// switches.
QByteArray manySmallFiles(int files = fileCount(), int folders = 16, const QStringList& switches = { "-tzip", "-mx0" })
{
    const QString work = TestEnv::freshDir("small_files");
    for (int i = 0; i < files; ++i) {
        const QString folder = work + QStringLiteral("/Cam01_Element%1").arg(i % folders, 2, 10, QChar('0'));
        if (i < folders)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/frame.%1.png").arg(i, 6, 10, QChar('0')));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(i).repeated(1024).left(1024));
    }
    const QStringList made = QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return TestArchives::pack(work, switches, made);
}

qint64 cpuMs(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

int filesBelow(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// One unpacking as the client does it, and what it cost.
struct Cost
{
    int state = 0;
    std::string error;
    qint64 archiverMs = -1;
    qint64 afterMs = -1; // until the result is in
    qint64 clearMs = -1; // the work folder cleared, after the result is reported
    qint64 cpuMs = 0; // the whole client, all its threads
};

// Unpacks the archive that lies in the save folder under the task's id.
Cost unpackAgain(const QString& saveDir, const QString& taskId)
{
    const QString path = saveDir + "/" + taskId;
    TaskUnzip task(taskId.toStdString());
    task.zipPath = path.toStdString();
    FileIdentity written;
    EXPECT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(path).constData(), 0, written));
    task.downloaded = written;
    task.taskName = "Room";
    task.camera = "Cam01";
    Cost cost;
    task.progressCallback = [&cost](const transmit::DownloadProgress& progress) {
        cost.state = progress.state;
        cost.error = progress.errorMessage;
    };
    LogCapture log;
    const qint64 cpuBefore = cpuMs(RUSAGE_SELF);
    task.exec();
    cost.cpuMs = cpuMs(RUSAGE_SELF) - cpuBefore;
    static const QRegularExpression timing("解压用时: 解压程序 (\\d+) ms, 检查与移入 (\\d+) ms");
    static const QRegularExpression clearing("解压目录清理用时 (\\d+) ms");
    for (const QString& line : log.lines()) {
        const QRegularExpressionMatch match = timing.match(line);
        if (match.hasMatch()) {
            cost.archiverMs = match.captured(1).toLongLong();
            cost.afterMs = match.captured(2).toLongLong();
        }
        const QRegularExpressionMatch cleared = clearing.match(line);
        if (cleared.hasMatch())
            cost.clearMs = cleared.captured(1).toLongLong();
    }
    return cost;
}

// Downloads the archive into the save folder under the task's id (as the
// downloader does, leaving the disk to write it out) and unpacks it.
Cost unpack(const QString& saveDir, const QString& taskId, const QByteArray& archive)
{
    TestFiles::writeFile(saveDir + "/" + taskId, archive);
    return unpackAgain(saveDir, taskId);
}

} // namespace

// Tens of thousands of small files, on each disk: a new result folder, the
// same result downloaded again into it, once more with a file of the user's
// in each of its folders, and the result unpacked into the save folder
// itself. Every file arrives and the user's stay; the times are printed.
TEST(UnpackSpeed, ManySmallFilesArriveAndTheUsersStay)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    Settings::instance()->setAutoOpenDir(false);
    const bool benching = qEnvironmentVariableIntValue("VTL_UNPACK_SPEED_RATIOS") == 1;
    const QByteArray archive = manySmallFiles();
    const QByteArray solid = benching ? manySmallFiles(fileCount(), 16, { "-t7z", "-ms=on" }) : QByteArray();
    const int files = fileCount();
    const struct
    {
        const char* name;
        const char* kind;
    } disks[] = {
        { "ext4", "ext4" },
        { "tmpfs", "tmpfs" },
        { "NTFS of 64 KiB clusters, another owner's", "ntfs" },
    };
    const QStringList only = qEnvironmentVariable("VTL_UNPACK_SPEED_DISKS").split(',', Qt::SkipEmptyParts);
    for (const auto& d : disks) {
        SCOPED_TRACE(d.name);
        if (!only.isEmpty() && !only.contains(d.kind))
            continue;
        QString why;
        std::unique_ptr<SmallDisk> disk;
        const qint64 room = qint64(files) * 64 * 1024 * 3 + (qint64(1) << 30);
        if (QString(d.kind) == "ext4")
            disk = SmallDisk::ext4(room, why);
        else if (QString(d.kind) == "tmpfs")
            disk.reset(new SmallDisk(qint64(files) * 4096 * 3 + (qint64(256) << 20)));
        else
            disk = SmallDisk::ntfs(room, kNobody, kNobody, why, 65536);
        if (!disk->mounted) {
            std::printf("skipped %s: %s\n", d.name, qPrintable(why));
            continue;
        }
        const QString saveDir = disk->folder + "/save";
        const QString flatDir = disk->folder + "/flat";
        ASSERT_TRUE(QDir().mkpath(saveDir) && QDir().mkpath(flatDir));
        const QString taskId = "speed0000001";
        const QString result = saveDir + "/[Room-Cam01-000001]";

        // A second download comes long after the first: what that wrote is
        // on the disk by then.
        const auto settled = [&disk] {
            const int fd = ::open(QFile::encodeName(disk->folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::syncfs(fd);
            ::close(fd);
        };
        Settings::instance()->setAutoCreateResultDir(true);
        const qint64 empty = disk->free().bytes;
        const Cost fresh = unpack(saveDir, taskId, archive);
        const qint64 resultTakes = empty - disk->free().bytes;
        settled();
        const Cost again = unpack(saveDir, taskId, archive);
        // A file of the user's in each folder of the result.
        const QStringList folders = QDir(result).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& folder : folders)
            TestFiles::writeFile(result + "/" + folder + "/notes.txt", "the user's notes");
        settled();
        const Cost mixed = unpack(saveDir, taskId, archive);
        // Room for the archive and a quarter of the result beside the
        // margin: the second download goes in parts, the zip and a solid
        // 7z, which the archiver reads from its start for each part.
        ASSERT_TRUE(disk->leaveFree(qMax(archive.size(), solid.size()) + OutputWatch::kSlackBytes + resultTakes / 4));
        settled();
        const Cost parts = unpack(saveDir, taskId, archive);
        // The solid 7z only weighs the archiver's cost: the bench's.
        settled();
        const Cost solidParts = benching ? unpack(saveDir, taskId, solid) : parts;
        ASSERT_TRUE(QFile::remove(disk->folder + "/filler"));
        Settings::instance()->setAutoCreateResultDir(false);
        const Cost flat = unpack(flatDir, taskId, archive);

        for (const Cost* cost : { &fresh, &again, &mixed, &parts, &solidParts, &flat }) {
            EXPECT_EQ(cost->state, 6) << cost->error;
            EXPECT_GE(cost->archiverMs, 0) << "no timing logged";
        }
        EXPECT_EQ(filesBelow(result), files + folders.size());
        EXPECT_EQ(filesBelow(flatDir), files);
        EXPECT_EQ(TestFiles::readFile(result + "/Cam01_Element03/frame.000003.png"), QByteArray("3").repeated(1024));
        EXPECT_EQ(TestFiles::readFile(result + "/Cam01_Element03/notes.txt"), "the user's notes");
        for (const auto& [what, cost] : { std::pair<const char*, const Cost&> { "new folder", fresh },
                 { "second download", again }, { "second download, a file of the user's in each folder", mixed },
                 { "second download in parts", parts }, { "second download in parts, a solid 7z", solidParts },
                 { "flat", flat } }) {
            if (&cost == &solidParts && !benching)
                continue;
            std::printf("%s, %d files, %s: archiver %lld ms, after it %lld ms (then the work folder cleared in %lld "
                        "ms), client CPU %lld ms\n",
                d.name, files, what, static_cast<long long>(cost.archiverMs), static_cast<long long>(cost.afterMs),
                static_cast<long long>(cost.clearMs), static_cast<long long>(cost.cpuMs));
        }
        if (benching) {
            // A second download's work after the archiver, against the
            // archiver's own time; the bound of each disk beside it.
            const double bound = QString(d.kind) == "ntfs" ? 0.7 : 0.5;
            for (const auto& [what, cost] : { std::pair<const char*, const Cost&> { "second download", again },
                     { "second download, a file of the user's in each folder", mixed },
                     { "second download in parts", parts } }) {
                const double ratio = cost.archiverMs > 0 ? double(cost.afterMs) / double(cost.archiverMs) : -1;
                std::printf("RATIO %s, %s: %.2f of the archiver's time (bound %.1f)%s\n", d.name, what, ratio, bound,
                    ratio >= 0 && ratio <= bound ? "" : " OVER");
            }
        }
        std::fflush(stdout);
    }
}

// The bench's alone (bench/unpack runs them; the suite never does): a result
// downloaded again on an ext4 disk with too little room beside the archive,
// then with what the refusal said it lacked freed. With too little room it
// is refused at once, naming the least room the plan takes; with that room
// it goes (in parts, or whole where no parts keep the bound), and the
// check by names, the parts and their moves end within three passes of the
// archiver over the whole archive and 2 s.
namespace {

void atTheLeastRoom(const SmallDisk& disk, const QString& what, const QByteArray& archive, qint64 tooLittle)
{
    const QString saveDir = disk.folder + "/save";
    ASSERT_TRUE(QDir().mkpath(saveDir));

    // One pass of the archiver over the whole archive, alone.
    const QString whole = disk.folder + "/whole";
    TestFiles::writeFile(whole + ".archive", archive);
    QElapsedTimer clock;
    clock.start();
    QProcess archiver;
    archiver.start("7zz", { "x", "-y", "-o" + whole, whole + ".archive" });
    ASSERT_TRUE(archiver.waitForFinished(-1) && archiver.exitCode() == 0);
    const qint64 passMs = clock.elapsed();
    ASSERT_TRUE(QDir(whole).removeRecursively() && QFile::remove(whole + ".archive"));

    const QString taskId = "least0000001";
    ASSERT_EQ(unpack(saveDir, taskId, archive).state, 6);
    const qint64 archiveTakes = Sizes::roundedUp(archive.size(), 1 << 20) + (1 << 20);
    ASSERT_TRUE(disk.leaveFree(archiveTakes + tooLittle));
    clock.restart();
    const Cost refused = unpack(saveDir, taskId, archive);
    const qint64 refusedMs = clock.elapsed();
    EXPECT_EQ(refused.state, 5);
    const QRegularExpressionMatch named
        = QRegularExpression("解压需要 (\\d+) 字节, 可用 (\\d+) 字节").match(QString::fromStdString(refused.error));
    ASSERT_TRUE(named.hasMatch()) << refused.error;
    const qint64 least = named.captured(1).toLongLong();
    // What it lacked, freed; the archive stays where it was, as it lies.
    ASSERT_TRUE(disk.freeUp(least - named.captured(2).toLongLong()));
    LogCapture log;
    const Cost parts = unpackAgain(saveDir, taskId);
    EXPECT_EQ(parts.state, 6) << parts.error;
    int count = 1; // staged whole
    qint64 checkMs = 0;
    static const QRegularExpression inParts("分 (\\d+) 次解压用时");
    static const QRegularExpression checked("按列表核对文件名用时 (\\d+) ms");
    for (const QString& line : log.lines()) {
        const QRegularExpressionMatch match = inParts.match(line);
        if (match.hasMatch())
            count = match.captured(1).toInt();
        const QRegularExpressionMatch check = checked.match(line);
        if (check.hasMatch())
            checkMs = check.captured(1).toLongLong();
    }
    const qint64 partsMs = checkMs + parts.archiverMs + parts.afterMs;
    std::printf("%s (%lld MiB packed), one pass of the archiver %lld ms; with %lld MiB free refused in %lld ms, "
                "naming %lld MiB; with that room %d part%s in %lld ms (check by names %lld ms, archiver %lld ms, "
                "moves %lld ms)\n",
        qPrintable(what), static_cast<long long>(archive.size() >> 20), static_cast<long long>(passMs),
        static_cast<long long>(tooLittle >> 20), static_cast<long long>(refusedMs), static_cast<long long>(least >> 20),
        count, count == 1 ? " (staged whole)" : "s", static_cast<long long>(partsMs), static_cast<long long>(checkMs),
        static_cast<long long>(parts.archiverMs), static_cast<long long>(parts.afterMs));
    const double ratio = passMs > 0 ? double(partsMs) / double(passMs) : -1;
    const qint64 extraMs = std::chrono::duration_cast<std::chrono::milliseconds>(UnpackPlan::kExtraStarts).count();
    std::printf("RATIO ext4, %s at the least room: %d part%s, %.2f passes of the archiver (bound %d and %lld s)%s\n",
        qPrintable(what), count, count == 1 ? "" : "s", ratio, UnpackPlan::kMostPasses,
        static_cast<long long>(extraMs / 1000), partsMs <= UnpackPlan::kMostPasses * passMs + extraMs ? "" : " OVER");
    std::fflush(stdout);
}

// An ext4 disk for a result of that many bytes and files, or null.
std::unique_ptr<SmallDisk> diskFor(qint64 bytes, int files)
{
    QString why;
    std::unique_ptr<SmallDisk> disk = SmallDisk::ext4(bytes * 4 + qint64(files) * 64 * 1024 + (qint64(256) << 20), why);
    if (!disk->mounted) {
        std::printf("skipped: %s\n", qPrintable(why));
        return nullptr;
    }
    return disk;
}

// frames frames of frameBytes (1 MiB by default) in "Cam01" that compress
// to about half, as rendered pictures of few colours do (the archiver
// decodes them at its real pace), packed with switches.
QByteArray framesOf(int frames, const QStringList& switches, int frameBytes = 1 << 20)
{
    const QString work = TestEnv::freshDir("solid_frames");
    std::mt19937 random(1215);
    for (int i = 0; i < frames; ++i) {
        QByteArray frame(frameBytes, '\0');
        for (char& byte : frame)
            byte = char('a' + random() % 16);
        TestFiles::writeFile(QStringLiteral("%1/Cam01/frame.%2.png").arg(work).arg(i, 4, 10, QChar('0')), frame);
    }
    return TestArchives::pack(work, switches, { "Cam01" });
}

void benchSetUp()
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    Settings::instance()->setAutoOpenDir(false);
    Settings::instance()->setAutoCreateResultDir(true);
}

} // namespace

// A large result packed as one solid 7z block (a part that begins past the
// block's start decodes it to its end), refused with 24 MiB free beside it.
// VTL_UNPACK_SPEED_SOLID_MIB sets its size (240 frames of 1 MiB by default).
TEST(UnpackSpeed, DISABLED_ALargeSolidResultInPartsEndsWithinThreePassesOfTheArchiver)
{
    benchSetUp();
    const int asked = qEnvironmentVariableIntValue("VTL_UNPACK_SPEED_SOLID_MIB");
    const int frames = asked > 0 ? asked : 240;
    const std::unique_ptr<SmallDisk> disk = diskFor(qint64(frames) << 20, frames);
    if (!disk)
        GTEST_SKIP();
    // One block however large ("-ms=4g": at its fastest level the archiver
    // would start a block every 64 MiB).
    atTheLeastRoom(*disk, QStringLiteral("a solid 7z of %1 MiB").arg(frames),
        framesOf(frames, { "-t7z", "-ms=4g", "-mx1" }), qint64(24) << 20);
}

// The same frames, 256 of them, in four solid blocks of 64 MiB.
TEST(UnpackSpeed, DISABLED_A7zOfFourBlocksInPartsEndsWithinThreePassesOfTheArchiver)
{
    benchSetUp();
    const std::unique_ptr<SmallDisk> disk = diskFor(qint64(256) << 20, 256);
    if (!disk)
        GTEST_SKIP();
    atTheLeastRoom(*disk, QStringLiteral("a 7z of four blocks of 64 MiB"), framesOf(256, { "-t7z", "-ms=64m", "-mx1" }),
        qint64(24) << 20);
}

// Thousands of frames in one folder, each on its own in a stored 7z (no
// block to decode again, but each part's list is compared with every frame
// of the folder and each start reads them all): 2,000 frames of 256 KiB,
// refused with 9 MiB free beside them (the margin and one frame).
TEST(UnpackSpeed, DISABLED_A7zOfFramesOnTheirOwnInOneFolderInPartsEndsWithinThreePassesOfTheArchiver)
{
    benchSetUp();
    const std::unique_ptr<SmallDisk> disk = diskFor(qint64(500) << 20, 2000);
    if (!disk)
        GTEST_SKIP();
    atTheLeastRoom(*disk, QStringLiteral("a stored 7z of 2000 frames of 256 KiB in one folder"),
        framesOf(2000, { "-t7z", "-mx0" }, 256 << 10), qint64(9) << 20);
}

// Stored zips of small files (each start of the archiver reads all their
// entries, and each list's names are compared with every entry of their
// folder), refused with 1 MiB free beside them: VTL_UNPACK_SPEED_FILES in
// 16 folders, 200,000 in 16 folders, and 30,000 and 100,000 in one folder
// (VTL_UNPACK_SPEED_LAYOUTS picks some: "40000x16,30000x1").
TEST(UnpackSpeed, DISABLED_AZipOfManyEntriesInPartsEndsWithinThreePassesOfTheArchiver)
{
    benchSetUp();
    const struct
    {
        int files;
        int folders;
    } layouts[] = { { fileCount(), 16 }, { 200000, 16 }, { 30000, 1 }, { 100000, 1 } };
    const QStringList only = qEnvironmentVariable("VTL_UNPACK_SPEED_LAYOUTS").split(',', Qt::SkipEmptyParts);
    for (const auto& layout : layouts) {
        const QString name = QStringLiteral("%1x%2").arg(layout.files).arg(layout.folders);
        if (!only.isEmpty() && !only.contains(name))
            continue;
        SCOPED_TRACE(qPrintable(name));
        const std::unique_ptr<SmallDisk> disk = diskFor(qint64(layout.files) * 4096, layout.files);
        if (!disk)
            GTEST_SKIP();
        atTheLeastRoom(*disk,
            QStringLiteral("a zip of %1 files in %2 folder%3")
                .arg(layout.files)
                .arg(layout.folders)
                .arg(layout.folders > 1 ? "s" : ""),
            manySmallFiles(layout.files, layout.folders), qint64(1) << 20);
    }
}
