#include "filepath.h"
#include "hostile_archives.h"
#include "log_capture.h"
#include "output_watch.h"
#include "pipeline_stack.h"
#include "report_log.h"
#include "runner_fakes.h"
#include "settings.h"
#include "small_disk.h"
#include "staged_tree.h"
#include "task_downloader.h"
#include "task_queue.h"
#include "task_unzip.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"
#include "unpack_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using DownloadLog = ReportLog<transmit::DownloadProgress>;

namespace {

constexpr qint64 kMiB = 1 << 20;

// Frames "Cam01_0000.png" on, of random bytes, each of each download
// telling itself apart; in the folder given ("frames/"), if any.
std::map<QString, QByteArray> distinctFrames(int frames, qint64 bytes, int download, const QString& folder = QString())
{
    std::map<QString, QByteArray> files;
    for (int i = 0; i < frames; ++i) {
        const QString name = folder + QStringLiteral("Cam01_%1.png").arg(i, 4, 10, QLatin1Char('0'));
        QByteArray content = TestFiles::randomBytes(int(bytes));
        const QByteArray tag = QStringLiteral("%1: %2").arg(download).arg(name).toUtf8();
        content.replace(0, tag.size(), tag);
        files[name] = content;
    }
    return files;
}

// The room a refusal for room names: what the unpacking needs, and what it
// found free; -1 each where the message names none.
struct NamedRoom
{
    qint64 needed = -1;
    qint64 available = -1;
};
NamedRoom namedRoom(const std::string& message)
{
    const QRegularExpressionMatch named = QRegularExpression("磁盘空间不足: 解压需要 (\\d+) 字节, 可用 (\\d+) 字节")
                                              .match(QString::fromStdString(message));
    if (!named.hasMatch())
        return {};
    return { named.captured(1).toLongLong(), named.captured(2).toLongLong() };
}

// An ext4 disk of its own that keeps no blocks for root, so that the tests'
// root fills it as a user would, and the save folder on it. Not mounted (why
// says why) where it cannot be.
std::unique_ptr<SmallDisk> diskWithSaveFolder(qint64 bytes, QString& why, QString& saveDir)
{
    std::unique_ptr<SmallDisk> disk = SmallDisk::ext4(bytes, why, { "-m", "0" });
    saveDir = disk->folder + "/save";
    if (disk->mounted) {
        EXPECT_TRUE(QDir().mkpath(saveDir)) << "cannot make the save folder";
    }
    return disk;
}

// How many pieces the file's blocks lie in, as the disk maps them; -1
// where it cannot tell.
int extentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    struct fiemap map
    {
    };
    map.fm_length = FIEMAP_MAX_OFFSET;
    return ::ioctl(file.handle(), FS_IOC_FIEMAP, &map) == 0 ? int(map.fm_mapped_extents) : -1;
}

// Every entry below a folder, hidden ones included, with its size (-1 for a
// folder): what an unpacking could have left on that disk.
std::map<std::string, qint64> contentOf(const QString& folder)
{
    std::map<std::string, qint64> content;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        content[QDir(folder).relativeFilePath(it.filePath()).toStdString()]
            = it.fileInfo().isDir() ? -1 : it.fileInfo().size();
    }
    return content;
}

// The most a disk grew, in bytes and inodes, while it was watched: sampled
// from its free counts until stop().
class DiskPeak
{
public:
    explicit DiskPeak(const SmallDisk& disk)
        : start(disk.free())
        , thread([this, &disk] {
            while (!done) {
                const SmallDisk::Free now = disk.free();
                bytes = std::max(bytes.load(), start.bytes - now.bytes);
                inodes = std::max(inodes.load(), start.inodes - now.inodes);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~DiskPeak() { stop(); }
    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }

    const SmallDisk::Free start;
    std::atomic<qint64> bytes { 0 };
    std::atomic<qint64> inodes { 0 };

private:
    std::atomic<bool> done { false };
    std::thread thread;
};

// Takes the application folder of the stack back when a test that gave the
// program another one ends.
struct AppDirBack
{
    ~AppDirBack() { TestEnv::useAppDir(folder); }
    const QString folder = qEnvironmentVariable("VTL_APP_DIR");
};

class UnpackRoom : public StackTest
{
protected:
    void SetUp() override
    {
        StackTest::SetUp();
        if (HasFatalFailure())
            return;
        Settings::instance()->setAutoOpenDir(false);
        Settings::instance()->setAutoCreateResultDir(true);
    }

    // Downloads and unpacks the archive as the result of the task into the
    // save folder; the final report.
    transmit::DownloadProgress fetch(const std::string& taskId, const QByteArray& archive, const QString& saveDir)
    {
        const QString key = QStringLiteral("result/10001/%1.7z").arg(QString::fromStdString(taskId));
        EXPECT_TRUE(stack->storage().putObject(key, archive));
        DownloadLog log;
        auto task = std::make_shared<TaskDownloader>(taskId);
        task->url = stack->storage().objectUrl(key).toStdString();
        task->zipPath = Filepath::join({ saveDir, QString::fromStdString(taskId) }).toStdString();
        task->taskName = "Room";
        task->camera = "Cam01";
        task->progressCallback = log.sink();
        task->unzipQueue = TestQueues::shared().unzip;
        EXPECT_TRUE(TestQueues::shared().download->push(task));
        EXPECT_TRUE(DownloadLog::waitUntil([&log] { return log.reached(2) || log.reached(5) || log.reached(6); }));
        return log.last();
    }

    // Unpacks the archive, lying in the save folder under the task's id, as
    // the result of the task; the final report.
    transmit::DownloadProgress unpack(const std::string& taskId, const QString& archive)
    {
        DownloadLog log;
        auto unzip = std::make_shared<TaskUnzip>(taskId);
        unzip->zipPath = archive.toStdString();
        FileIdentity written;
        EXPECT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(archive).constData(), 0, written));
        unzip->downloaded = written;
        unzip->taskName = "Room";
        unzip->camera = "Cam01";
        unzip->progressCallback = log.sink();
        EXPECT_TRUE(TestQueues::shared().unzip->push(unzip));
        EXPECT_TRUE(DownloadLog::waitUntil([&log] { return log.reached(5) || log.reached(6); }, 300000));
        return log.last();
    }

    // The user frees exactly what a refusal names beyond the room it found
    // ("需要" less "可用") and the download is unpacked again: it goes
    // through, and the result folder holds the files of the archive.
    void freeWhatWasNamedAndUnpackAgain(const SmallDisk& disk, const NamedRoom& named, const std::string& taskId,
        const QString& archive, const QString& result, const std::map<QString, QByteArray>& files)
    {
        ASSERT_TRUE(disk.freeUp(named.needed - named.available));
        const transmit::DownloadProgress retried = unpack(taskId, archive);
        ASSERT_EQ(retried.state, 6) << retried.errorMessage;
        EXPECT_TRUE((TestArchives::treeOf(result) == QMap<QString, QByteArray>(files)));
    }
};

} // namespace

// The results the service sends are 7z or zip archives of pictures.
TEST_F(UnpackRoom, ResultsIn7zAndZipUnpack)
{
    const QString work = TestEnv::freshDir("pictures");
    const QByteArray picture = TestFiles::randomBytes(3000);
    TestFiles::writeFile(work + "/Cam01.png", picture);
    for (const char* format : { "7z", "zip" }) {
        SCOPED_TRACE(format);
        const std::string taskId = std::string("result") + format;
        const QString saveDir = TestEnv::freshDir("save");
        const QByteArray archive = TestArchives::pack(work, { QStringLiteral("-t") + format }, { "Cam01.png" });
        const transmit::DownloadProgress last = fetch(taskId, archive, saveDir);
        ASSERT_EQ(last.state, 6) << last.errorMessage;
        EXPECT_TRUE(
            TestFiles::readFile(saveDir + "/[Room-Cam01-" + QString::fromStdString(taskId).right(6) + "]/Cam01.png")
            == picture);
    }
}

// 20 MiB of zeros in a few kilobytes, as a bzip2 stream that lists no size
// and as a gzip stream whose trailer claims 1000 bytes. Neither is unpacked,
// and the retries that come with every merge leave the save folder as the
// first download left it: the archive and nothing else.
TEST_F(UnpackRoom, AnArchiveThatCannotVouchForItsSizeIsRefusedAndRetriesAddNothing)
{
    const struct
    {
        const char* taskId;
        QByteArray archive;
        const char* reason;
    } cases[] = {
        { "bzip2bomb001", TestArchives::zerosAs("bzip2", 20 * kMiB), "不支持的格式 bzip2" },
        { "gzipbomb0001", TestArchives::gzipClaiming(20 * kMiB, 1000), "不支持的格式 gzip" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        const QString saveDir = TestEnv::freshDir("save");
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            const transmit::DownloadProgress last = fetch(c.taskId, c.archive, saveDir);
            EXPECT_EQ(last.state, 5);
            EXPECT_NE(last.errorMessage.find("无法确认压缩包解压后的大小, 不予解压: "), std::string::npos)
                << last.errorMessage;
            EXPECT_NE(last.errorMessage.find(c.reason), std::string::npos) << last.errorMessage;
            const std::map<std::string, qint64> left = contentOf(saveDir);
            EXPECT_EQ(left, (std::map<std::string, qint64> { { c.taskId, c.archive.size() } }));
            EXPECT_FALSE(Settings::instance()->taskIsDownloaded(c.taskId));
        }
    }
}

// On a disk of 4 MiB a result that lists 6 MiB is refused before anything
// is written, though half of it would fit; one that lists 3 MiB unpacks.
// An archive of 6 MiB is not even downloaded, and the user reads why in the
// words the unpacking uses, with what to do about the disk rather than the
// network hints of a failed download.
TEST_F(UnpackRoom, TheFreeSpaceChecksCountTheWholeListedSizeAndTheWholeDownload)
{
    SmallDisk disk(4 * kMiB);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString saveDir = disk.folder + "/results";
    ASSERT_TRUE(QDir().mkpath(saveDir));

    const QByteArray tooLarge = TestArchives::zerosAs("7z", 6 * kMiB);
    const transmit::DownloadProgress refused = fetch("toolarge0001", tooLarge, saveDir);
    const qint64 free = QStorageInfo(saveDir).bytesAvailable();
    ASSERT_GT(free, 3 * kMiB) << "half the need fits";
    ASSERT_LT(free, 6 * kMiB);
    EXPECT_EQ(refused.state, 5);
    const std::string need = QStringLiteral("磁盘空间不足: 解压需要 %1 字节").arg(6 * kMiB).toStdString();
    EXPECT_NE(refused.errorMessage.find(need), std::string::npos) << refused.errorMessage;
    EXPECT_EQ(contentOf(saveDir), (std::map<std::string, qint64> { { "toolarge0001", tooLarge.size() } }));

    const transmit::DownloadProgress unpacked = fetch("fits00000001", TestArchives::zerosAs("7z", 3 * kMiB), saveDir);
    EXPECT_EQ(unpacked.state, 6) << unpacked.errorMessage;
    EXPECT_EQ(QFileInfo(saveDir + "/[Room-Cam01-000001]/Cam01.png").size(), 3 * kMiB);

    const transmit::DownloadProgress notFetched = fetch("toolarge0002", TestFiles::randomBytes(6 * kMiB), saveDir);
    EXPECT_EQ(notFetched.state, 2);
    const std::string told = QStringLiteral("保存文件夹所在磁盘的空间不足，结果没有下载。\n"
                                            "请清理磁盘或更改保存路径后重新下载；\n\n错误代码:\n"
                                            "磁盘空间不足: 下载需要 %1 字节, 可用 ")
                                 .arg(6 * kMiB)
                                 .toStdString();
    EXPECT_EQ(notFetched.errorMessage.substr(0, told.size()), told) << notFetched.errorMessage;
    EXPECT_EQ(notFetched.errorMessage.find("网络"), std::string::npos) << notFetched.errorMessage;
    EXPECT_FALSE(QFileInfo::exists(saveDir + "/toolarge0002"));
    EXPECT_FALSE(QFileInfo::exists(saveDir + "/toolarge0002.vtl-part"));
}

// Should an archiver write more than the archive listed, or make more files,
// the unpacking is ended and fails, and what it wrote goes with the staging
// folder. A stand-in archiver lists a 7z archive of one file of 1000 bytes
// and writes 5 MiB in files of 1000 bytes, or 100,000 empty files: it is
// ended a poll after the disk's counts show it past the listing, long before
// it is through (on a disk of its own, so that the peak shows it).
TEST_F(UnpackRoom, AnUnpackingThatWritesMoreThanItsArchiveListedFailsAndLeavesNothing)
{
    SmallDisk disk(64 * kMiB, 200000);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const AppDirBack back;
    const struct
    {
        const char* name;
        QByteArray writer; // shell words that write into $out
        const char* error;
        qint64 mostBytes;
        qint64 mostFiles;
    } cases[] = {
        { "more bytes", "exec split -a 4 -b 1000 \"$(dirname \"$0\")/data\" \"$out/Cam01.png.\"",
            "解压出的数据超过压缩包列出的 1000 字节, 已中止解压", 40 * kMiB, 10000 },
        { "more files",
            "exec python3 -c 'import sys\nfor i in range(100000): open(sys.argv[1] + \"/Cam01.png.%d\" % i, \"w\")' "
            "\"$out\"",
            "解压出的文件数超过压缩包列出的 1 个, 已中止解压", 40 * kMiB, 20000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString app = RunnerFakes::appDirWithScript("7z/vtl_7z",
            "case \" $* \" in\n"
            "  *\" l \"*) printf -- '--\\nPath = x\\nType = 7z\\n\\n----------\\nPath = Cam01.png\\nSize = 1000\\n\\n' "
            ";;\n"
            "  *) for a; do case $a in -o*) out=${a#-o} ;; esac; done\n     "
                + c.writer + " ;;\nesac");
        TestFiles::writeFile(app + "/7z/data", QByteArray(5 * kMiB, '\0'));
        const QString saveDir = disk.folder + "/" + QString(c.name).replace(' ', '_');
        ASSERT_TRUE(QDir().mkpath(saveDir));
        const QString archive = TestFiles::writeFile(saveDir + "/overrun00001", "an archive");
        const SmallDisk::Free found = disk.free();
        DiskPeak peak(disk);
        const transmit::DownloadProgress last = unpack("overrun00001", archive);
        peak.stop();

        EXPECT_EQ(last.state, 5);
        EXPECT_NE(last.errorMessage.find(c.error), std::string::npos) << last.errorMessage;
        EXPECT_LT(peak.bytes, c.mostBytes);
        EXPECT_LT(peak.inodes, c.mostFiles) << "files made";
        EXPECT_TRUE(disk.free() == found);
        EXPECT_EQ(contentOf(saveDir), (std::map<std::string, qint64> { { "overrun00001", 10 } }));
    }
}

// The two archives of a hostile service: a zip entry whose sizes follow its
// data lists 1000 bytes and inflates to 100 MiB; 150,000 empty entries and
// one such entry that inflates to 8 GiB. On a disk of 64 MiB the archiver is
// held to the largest listed file: each stops within a few KiB, whatever the
// count of entries before it, leaves the disk as it found it (bytes and
// inodes), and the retries that come with every merge add nothing.
TEST_F(UnpackRoom, ZipEntriesThatInflatePastTheirListedSizeStopThereOnASmallDisk)
{
    SmallDisk disk(64 * kMiB, 200000);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    using HostileArchives::ZipEntry;
    QList<ZipEntry> many = HostileArchives::emptyEntries(150000);
    many << ZipEntry { "Cam01.png", 8192, 1000, true };
    const struct
    {
        const char* taskId;
        QByteArray archive;
        qint64 entries;
    } cases[] = {
        { "descriptor01", HostileArchives::zipOf({ ZipEntry { "Cam01.png", 100, 1000, true } }), 1 },
        { "manyentries1", HostileArchives::zipOf(many), 150001 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        const QString saveDir = disk.folder + "/" + c.taskId;
        ASSERT_TRUE(QDir().mkpath(saveDir));
        const QString archive = TestFiles::writeFile(saveDir + "/" + c.taskId, c.archive);
        const SmallDisk::Free found = disk.free();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            DiskPeak peak(disk);
            const transmit::DownloadProgress last = unpack(c.taskId, archive);
            peak.stop();
            EXPECT_EQ(last.state, 5);
            EXPECT_NE(
                last.errorMessage.find("解压出的文件超过压缩包列出的最大文件 1000 字节, 已中止解压"), std::string::npos)
                << last.errorMessage;
            EXPECT_LT(peak.bytes, 2 * kMiB) << "bytes written beside the listed ones";
            EXPECT_LT(peak.inodes, c.entries + 64);
            EXPECT_TRUE(disk.free() == found) << "free bytes " << disk.free().bytes << " of " << found.bytes
                                              << ", inodes " << disk.free().inodes << " of " << found.inodes;
            EXPECT_EQ(contentOf(saveDir), (std::map<std::string, qint64> { { c.taskId, c.archive.size() } }));
        }
    }
}

// Files that each stay within the largest listed size can still write more
// than they list together: one file of 4 MiB, and 40 that list 1000 bytes and
// inflate to 4 MiB each, 164 MiB in all. The archiver is stopped part-way,
// once the disk has grown a few MiB past the listing, long before it would
// end (or fill the disk of 64 MiB); the user reads why.
TEST_F(UnpackRoom, AnArchiverThatWritesPastItsListingIsStoppedPartWay)
{
    SmallDisk disk(64 * kMiB);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    using HostileArchives::ZipEntry;
    QList<ZipEntry> entries { ZipEntry { "Cam01.png", 4, 4 * kMiB, false } };
    for (int i = 0; i < 40; ++i)
        entries << ZipEntry { QStringLiteral("Cam01_%1.png").arg(i), 4, 1000, true };
    const qint64 listed = 4 * kMiB + 40 * 1000;
    const QString saveDir = disk.folder + "/save";
    ASSERT_TRUE(QDir().mkpath(saveDir));
    const QByteArray bytes = HostileArchives::zipOf(entries);
    const QString archive = TestFiles::writeFile(saveDir + "/partway00001", bytes);
    const SmallDisk::Free found = disk.free();

    DiskPeak peak(disk);
    const transmit::DownloadProgress last = unpack("partway00001", archive);
    peak.stop();
    EXPECT_EQ(last.state, 5);
    EXPECT_NE(last.errorMessage.find(
                  QStringLiteral("解压出的数据超过压缩包列出的 %1 字节, 已中止解压").arg(listed).toStdString()),
        std::string::npos)
        << last.errorMessage;
    // The listing, the slack of 8 MiB and what one poll of the disk lets
    // through on a busy machine: far below the 64 MiB it would fill.
    EXPECT_LT(peak.bytes, listed + 40 * kMiB) << "of the 164 MiB it would write";
    EXPECT_TRUE(disk.free() == found);
    EXPECT_EQ(contentOf(saveDir), (std::map<std::string, qint64> { { "partway00001", bytes.size() } }));
}

// A disk whose table of files fills while the archiver writes: the user
// reads so, not the archiver's count of failures.
TEST_F(UnpackRoom, ADiskWhoseTableOfFilesFillsSaysSoPlainly)
{
    SmallDisk disk(16 * kMiB, 64);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    std::map<QString, QByteArray> files;
    for (int i = 0; i < 200; ++i)
        files[QStringLiteral("Cam01_%1.png").arg(i)] = TestFiles::randomBytes(100);
    const QString saveDir = disk.folder + "/save";
    ASSERT_TRUE(QDir().mkpath(saveDir));
    const QString archive = TestFiles::writeFile(saveDir + "/noinodes0001", TestArchives::archiveOf(files));
    const SmallDisk::Free found = disk.free();

    const transmit::DownloadProgress last = unpack("noinodes0001", archive);
    EXPECT_EQ(last.state, 5);
    EXPECT_NE(
        last.errorMessage.find("\n\n错误代码:\n磁盘空间不足: 磁盘上的文件数已达上限, 解压未能完成"), std::string::npos)
        << last.errorMessage;
    EXPECT_TRUE(disk.free() == found);
}

// The user downloads a result he has again, onto a disk that has room for
// its archive and the archiver writing over the folder, not for the result
// a second time: 60 frames of 1 MiB with 24 MiB free once the archive is
// down (ext4), and 600 frames with fewer inodes free than frames (tmpfs).
// The new frames arrive whole in the same folder, and the user's file in
// it stays.
TEST_F(UnpackRoom, ASecondDownloadFitsWhereTheArchiverOverTheFolderFits)
{
    struct Row
    {
        const char* name;
        std::unique_ptr<SmallDisk> disk;
        int frames;
        qint64 frameBytes;
        qint64 freeBeside; // bytes left free once the archive is down; 0: as the disk has
    };
    QString why;
    Row rows[] = {
        { "bytes: ext4 with 24 MiB free", SmallDisk::ext4(256 * kMiB, why), 60, kMiB, 24 * kMiB },
        { "files: tmpfs with fewer inodes free than frames", std::make_unique<SmallDisk>(64 * kMiB, 1100), 600, 1000,
            0 },
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.disk->mounted)
            GTEST_SKIP() << why.toStdString();
        const QString saveDir = row.disk->folder + "/save";
        ASSERT_TRUE(QDir().mkpath(saveDir));
        int download = 0;
        auto frames = [&row, &download] { return distinctFrames(row.frames, row.frameBytes, ++download); };
        const QString archive = saveDir + "/secondfit001";
        ASSERT_EQ(unpack("secondfit001", TestFiles::writeFile(archive, TestArchives::archiveOf(frames()))).state, 6);
        const QString result = saveDir + "/[Room-Cam01-fit001]";
        TestFiles::writeFile(result + "/notes.txt", "the user's notes");
        struct stat folderBefore
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(result).constData(), &folderBefore), 0);

        const std::map<QString, QByteArray> again = frames();
        TestFiles::writeFile(archive, TestArchives::archiveOf(again));
        if (row.freeBeside > 0) {
            ASSERT_TRUE(row.disk->leaveFree(row.freeBeside));
        }
        const SmallDisk::Free free = row.disk->free();
        if (row.freeBeside > 0)
            ASSERT_LT(free.bytes, row.frames * row.frameBytes / 2) << "room for the result half again";
        else
            ASSERT_LT(free.inodes, row.frames) << "inodes for each frame once more";

        const transmit::DownloadProgress last = unpack("secondfit001", archive);
        ASSERT_EQ(last.state, 6) << last.errorMessage;
        for (const auto& [name, content] : again)
            ASSERT_TRUE(TestFiles::readFile(result + "/" + name) == content) << name.toStdString();
        EXPECT_EQ(QDir(result).entryList(QDir::Files).size(), row.frames + 1);
        EXPECT_TRUE(TestFiles::readFile(result + "/notes.txt") == "the user's notes");
        struct stat folderAfter
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(result).constData(), &folderAfter), 0);
        EXPECT_EQ(folderAfter.st_ino, folderBefore.st_ino) << "the result folder is another one";
        QStringList left = QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList { "[Room-Cam01-fit001]" });
    }
}

// A second download that could go in parts only at a cost past its bound
// is refused before any part, with the room that would do: parts too small
// for a solid 7z (each decodes the block from its start), or a name the
// archiver cannot find again as often as it lists it (a line break, listed
// as "_"). Every file of the earlier result stays as it was, the very same
// file. The room named free is the disk's as it was before the unpacking
// (ext4 that keeps no blocks for root, who runs the tests), and a user who
// frees exactly what the message names more than that has the result unpack.
TEST_F(UnpackRoom, ASecondDownloadThatPartsCannotTakeWellIsRefusedBeforeAnyPart)
{
    struct Row
    {
        const char* name;
        int frames;
        QString oddName; // a file of the result besides the frames
        qint64 freeBeside;
        QString alike; // one more file beside it
    };
    const Row rows[] = {
        // 4 MiB a part of 24 MiB: 6 parts decode three passes and a half.
        { "a solid 7z in parts of a sixth", 96, QString(), 12 * kMiB, QString() },
        // Room for four parts, which a solid 7z takes.
        { "a name with a line break", 48, QStringLiteral("Cam01_line\nbreak.png"), 12 * kMiB, QString() },
        // Listed as the name of another file of the result: the name is
        // found, once where it is listed twice.
        { "a name with a line break beside the name it is listed as", 48, QStringLiteral("Cam01_line\nbreak.png"),
            12 * kMiB, QStringLiteral("Cam01_line_break.png") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString why;
        QString saveDir;
        const std::unique_ptr<SmallDisk> disk = diskWithSaveFolder(128 * kMiB, why, saveDir);
        if (!disk->mounted)
            GTEST_SKIP() << why.toStdString();
        int download = 0;
        auto frames = [&row, &download] {
            std::map<QString, QByteArray> files = distinctFrames(row.frames, 256 << 10, ++download);
            for (const QString& name : { row.oddName, row.alike }) {
                if (!name.isEmpty())
                    files[name] = QStringLiteral("%1 of %2").arg(name).arg(download).toUtf8();
            }
            return files;
        };
        const QString archive = saveDir + "/partcost0001";
        const std::map<QString, QByteArray> first = frames();
        ASSERT_EQ(unpack("partcost0001", TestFiles::writeFile(archive, TestArchives::archiveOf(first))).state, 6);
        const QString result = saveDir + "/[Room-Cam01-st0001]";
        const std::map<std::string, qint64> before = contentOf(result);
        ASSERT_EQ(before.size(), first.size());
        QHash<QString, ino_t> inodes;
        for (const auto& [name, content] : first) {
            struct stat file
            {
            };
            ASSERT_EQ(::lstat(QFile::encodeName(result + "/" + name).constData(), &file), 0);
            inodes.insert(name, file.st_ino);
        }

        const std::map<QString, QByteArray> second = frames();
        TestFiles::writeFile(archive, TestArchives::archiveOf(second));
        ASSERT_TRUE(disk->leaveFree(row.freeBeside));
        const qint64 free = disk->free().bytes;
        const transmit::DownloadProgress last = unpack("partcost0001", archive);
        EXPECT_EQ(last.state, 5);
        const NamedRoom named = namedRoom(last.errorMessage);
        ASSERT_GT(named.needed, 0) << last.errorMessage;
        EXPECT_GT(named.needed, free) << "the room named would not do";
        EXPECT_EQ(named.available, free) << "the room named free is not the disk's before the unpacking";
        EXPECT_EQ(contentOf(result), before);
        for (const auto& [name, content] : first) {
            struct stat file
            {
            };
            ASSERT_EQ(::lstat(QFile::encodeName(result + "/" + name).constData(), &file), 0);
            EXPECT_EQ(file.st_ino, inodes.value(name)) << name.toStdString();
            EXPECT_TRUE(TestFiles::readFile(result + "/" + name) == content) << name.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(archive)) << "the archive goes with a refusal";
        EXPECT_EQ(QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

        // The user frees exactly what the message names: that is enough.
        freeWhatWasNamedAndUnpackAgain(*disk, named, "partcost0001", archive, result, second);
    }
}

// Another program fills the disk while a second download goes in parts:
// 60 frames of 512 KiB become 1 MiB each, on ext4 (no blocks kept for root,
// so that the tests' root fills it as a user would) with 45 MiB free beside
// the archive (50 MiB for a solid 7z, whose parts that room bounds), and as
// the first part moves in the disk is filled to 256 KiB. The parts stop
// before the next part touches anything, an old copy it would clear first
// above all, with the room a new unpacking needs beside the room the disk
// has: every frame is the old one or the new one, whole, and no work folder
// or record of one is left. The user frees what the message names, and the
// result unpacks again whole.
TEST_F(UnpackRoom, ADiskFilledBetweenPartsStopsThemEveryFileWholeNamingARoomThatIsEnough)
{
    struct Row
    {
        const char* name;
        QStringList switches;
        qint64 freeBeside;
    };
    const Row rows[] = {
        { "a 7z of files on their own", { "-mx=0" }, 45 * kMiB },
        { "a zip", { "-tzip", "-mx=0" }, 45 * kMiB },
        { "a solid 7z", { "-mx=1", "-ms=1g" }, 50 * kMiB },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString why;
        QString saveDir;
        const std::unique_ptr<SmallDisk> disk = diskWithSaveFolder(256 * kMiB, why, saveDir);
        if (!disk->mounted)
            GTEST_SKIP() << why.toStdString();
        const std::map<QString, QByteArray> old = distinctFrames(60, 512 << 10, 1, "frames/");
        const QString archive = saveDir + "/filledpart01";
        TestFiles::writeFile(archive, TestArchives::archiveOf(old, QString(), row.switches));
        ASSERT_EQ(unpack("filledpart01", archive).state, 6);
        const QString result = saveDir + "/[Room-Cam01-part01]";
        const std::map<QString, QByteArray> again = distinctFrames(60, kMiB, 2, "frames/");
        TestFiles::writeFile(archive, TestArchives::archiveOf(again, QString(), row.switches));
        ASSERT_TRUE(disk->leaveFree(row.freeBeside));

        std::atomic<bool> filled { false };
        std::atomic<bool> fillFailed { false };
        StagedTree::setMoveHook([&](const QString&) {
            if (!filled.exchange(true) && !disk->leaveFree(256 << 10))
                fillFailed = true;
        });
        auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });
        const transmit::DownloadProgress stopped = unpack("filledpart01", archive);
        hookGone.dismiss();
        StagedTree::setMoveHook({});
        ASSERT_TRUE(filled) << "no part moved in: " << stopped.errorMessage;
        ASSERT_FALSE(fillFailed);

        EXPECT_EQ(stopped.state, 5);
        int fresh = 0;
        for (const auto& [name, content] : again) {
            const QByteArray there = TestFiles::readFile(result + "/" + name);
            EXPECT_TRUE(there == content || there == old.at(name))
                << name.toStdString() << " is neither copy whole: " << there.size() << " bytes";
            fresh += there == content ? 1 : 0;
        }
        EXPECT_GT(fresh, 0) << "the first part moved in";
        EXPECT_LT(fresh, 60) << "the parts stopped";
        QStringList left = QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        EXPECT_EQ(left, (QStringList { "[Room-Cam01-part01]", "filledpart01" }));
        EXPECT_TRUE(QDir(qEnvironmentVariable("VTL_DATA_DIR") + "/unpacking").entryList({ "*.json" }).isEmpty());
        const NamedRoom named = namedRoom(stopped.errorMessage);
        ASSERT_GT(named.needed, 0) << stopped.errorMessage;
        EXPECT_EQ(named.available, disk->free().bytes) << "the room named free is not the disk's";
        EXPECT_GT(named.needed, named.available);

        freeWhatWasNamedAndUnpackAgain(*disk, named, "filledpart01", archive, result, again);
    }
}

// A refusal read right after a second download names a room the disk
// keeps: on ext4 (no blocks kept for root) whose free room lies scattered in
// holes of 256 KiB, the downloaded archive is written out only later and
// then takes a block for the map of its many pieces. The unpacking has the archive
// written out before it reads the room, so what it names free is what the
// disk has once all is written, and a user who frees what it lacks has
// enough.
TEST_F(UnpackRoom, ARefusalRightAfterTheDownloadNamesTheRoomTheDiskKeeps)
{
    QString why;
    QString saveDir;
    const std::unique_ptr<SmallDisk> disk = diskWithSaveFolder(128 * kMiB, why, saveDir);
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    // A first download, small; then 8 MiB that do not compress beside
    // 40 MiB of zeros that do: an archive of about 8 MiB that lists 48,
    // whose one large file no part can take.
    const QString archive = saveDir + "/spread000001";
    std::map<QString, QByteArray> files = distinctFrames(8, 64 << 10, 1);
    files["Cam01_zeros.png"] = "small";
    TestFiles::writeFile(archive, TestArchives::archiveOf(files, QString(), { "-tzip" }));
    ASSERT_EQ(unpack("spread000001", archive).state, 6);
    files = distinctFrames(8, kMiB, 2);
    files["Cam01_zeros.png"] = QByteArray(40 * kMiB, '\0');
    const QByteArray bytes = TestArchives::archiveOf(files, QString(), { "-tzip", "-mx1" });
    ASSERT_LT(bytes.size(), 9 * kMiB);

    // A filler of the user's in one piece, for the user to free from; the
    // rest filled with pieces of 256 KiB, every other one removed.
    ASSERT_TRUE(disk->leaveFree(40 * kMiB));
    const QString pieces = disk->folder + "/pieces";
    ASSERT_TRUE(QDir().mkpath(pieces));
    const QByteArray piece(256 << 10, 'p');
    int count = 0;
    for (;; ++count) {
        QFile file(pieces + QStringLiteral("/%1").arg(count));
        if (!file.open(QIODevice::WriteOnly) || file.write(piece) != piece.size() || !file.flush()) {
            file.remove();
            break;
        }
    }
    disk->settle();
    for (int i = 0; i < count; i += 2)
        ASSERT_TRUE(QFile::remove(pieces + QStringLiteral("/%1").arg(i)));
    disk->settle();
    ASSERT_GT(disk->free().bytes, bytes.size() + 4 * kMiB);
    ASSERT_LT(disk->free().bytes, 40 * kMiB);

    // Downloaded as the downloader does, leaving the disk to write it out.
    TestFiles::writeFile(archive, bytes);
    const transmit::DownloadProgress refused = unpack("spread000001", archive);
    EXPECT_EQ(refused.state, 5);
    const NamedRoom named = namedRoom(refused.errorMessage);
    ASSERT_GT(named.needed, named.available) << refused.errorMessage;
    disk->settle();
    EXPECT_EQ(disk->free().bytes, named.available) << "the room named shrank once the archive was written out";
    EXPECT_GT(extentsOf(archive), 4) << "the archive lies in few pieces: its map takes no block of its own";

    freeWhatWasNamedAndUnpackAgain(*disk, named, "spread000001", archive, saveDir + "/[Room-Cam01-000001]", files);
}

// The listing by all names before the parts has the time the plan's model
// gives it; when it runs out (here made a millisecond), the refusal and the
// log say the listing timed out, and no name is blamed.
TEST_F(UnpackRoom, ANamesCheckThatTimesOutIsToldAsATimeOut)
{
    SmallDisk disk(64 * kMiB);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    transmit::UnpackFolders::setNamesCheckTime(std::chrono::milliseconds(1));
    const auto timeBack = qScopeGuard([] { transmit::UnpackFolders::setNamesCheckTime(std::chrono::milliseconds(0)); });
    const QString saveDir = disk.folder + "/save";
    ASSERT_TRUE(QDir().mkpath(saveDir));
    const QString archive = saveDir + "/checktime001";
    const QStringList zip { "-tzip" };
    TestFiles::writeFile(archive, TestArchives::archiveOf(distinctFrames(16, kMiB, 1), QString(), zip));
    ASSERT_EQ(unpack("checktime001", archive).state, 6);
    const QString result = saveDir + "/[Room-Cam01-ime001]";
    const QMap<QString, QByteArray> before = TestArchives::treeOf(result);
    ASSERT_EQ(before.size(), 16);
    TestFiles::writeFile(archive, TestArchives::archiveOf(distinctFrames(16, kMiB, 2), QString(), zip));
    // Room for parts of a quarter beside the margin.
    ASSERT_TRUE(disk.leaveFree(12 * kMiB));

    LogCapture log;
    const transmit::DownloadProgress last = unpack("checktime001", archive);
    EXPECT_EQ(last.state, 5);
    const QString error = QString::fromStdString(last.errorMessage);
    EXPECT_TRUE(error.contains(QRegularExpression("磁盘空间不足: 解压需要 \\d+ 字节"))) << last.errorMessage;
    EXPECT_TRUE(error.contains("按列表核对压缩包中的文件名超时: 超过 1 秒")) << last.errorMessage;
    EXPECT_TRUE(log.mentions("按列表核对压缩包中的文件名超时"));
    EXPECT_FALSE(log.mentions("不能按列表找回"));
    EXPECT_TRUE(TestArchives::treeOf(result) == before) << "the earlier result changed";
}

namespace {

// Holds its queue until opened (or a minute has passed): what comes after it
// waits there.
class Gate : public TaskQueue::Task
{
public:
    std::string getTaskId() const override { return "gate"; }
    void exec() override
    {
        TestEnv::waitUntil([this] { return open.load(); }, std::chrono::seconds(60));
    }
    void kill() override { open = true; }

    std::atomic<bool> open { false };
};

} // namespace

// In a save folder that everyone may write to without the sticky bit,
// another user puts his own archive under the task's name between the
// download and the unpacking, the downloaded one set aside or replaced
// outright. The unpacking refuses it plainly, none of his files lands
// anywhere, and both files stay where he left them.
TEST_F(UnpackRoom, AnArchivePutInPlaceOfTheDownloadedOneIsNotUnpacked)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    const QStringList nobody = TestEnv::asUser();
    const QString work = TestEnv::freshDir("swap_pictures");
    TestFiles::writeFile(work + "/Cam01.png", "the rendered picture");
    TestFiles::writeFile(work + "/His.png", "his picture");
    TestFiles::writeFile(work + "/His01.png", "his picture, stored.");
    const QByteArray ours = TestArchives::pack(work, {}, { "Cam01.png" });
    const QByteArray his = TestArchives::pack(work, {}, { "His.png" });
    // Stored, of names and contents of equal lengths: the two archives are
    // of one size, and only the file's identity tells them apart.
    const QByteArray oursStored = TestArchives::pack(work, { "-mx0" }, { "Cam01.png" });
    const QByteArray hisStored = TestArchives::pack(work, { "-mx0" }, { "His01.png" });
    ASSERT_EQ(oursStored.size(), hisStored.size());
    const struct
    {
        const char* taskId;
        const char* swap; // as nobody in the save folder: $1 the task's archive, $2 his
        bool ofOneSize;
    } cases[] = {
        { "swapped00001", "mv \"$1\" \"$1.aside\" && cp \"$2\" \"$1\"", false },
        { "swapped00002", "cp \"$2\" \"$1.his\" && mv -f \"$1.his\" \"$1\"", false },
        { "swapped00003", "cp \"$2\" \"$1.his\" && mv -f \"$1.his\" \"$1\"", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        const QByteArray& hisArchive = c.ofOneSize ? hisStored : his;
        const QString saveDir = QDir(TestEnv::freshDir("swap_save")).canonicalPath();
        ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), 0777), 0);
        const QString hisFile = TestEnv::freshDir("his") + "/his.7z";
        TestFiles::writeFile(hisFile, hisArchive);
        ASSERT_TRUE(QFile::setPermissions(hisFile, QFile::ReadOwner | QFile::ReadOther));
        const QString key = QStringLiteral("result/10001/%1.7z").arg(c.taskId);
        ASSERT_TRUE(stack->storage().putObject(key, c.ofOneSize ? oursStored : ours));
        auto gate = std::make_shared<Gate>();
        ASSERT_TRUE(TestQueues::shared().unzip->push(gate));
        DownloadLog log;
        auto task = std::make_shared<TaskDownloader>(c.taskId);
        task->url = stack->storage().objectUrl(key).toStdString();
        task->zipPath = (saveDir + "/" + c.taskId).toStdString();
        task->taskName = "Room";
        task->camera = "Cam01";
        task->progressCallback = log.sink();
        task->unzipQueue = TestQueues::shared().unzip;
        ASSERT_TRUE(TestQueues::shared().download->push(task));
        const bool downloaded = log.waitForState(3, 60000);
        QProcess swapper;
        swapper.setProcessChannelMode(QProcess::MergedChannels);
        if (downloaded) {
            swapper.start(nobody.first(),
                nobody.mid(1) + QStringList { "sh", "-c", c.swap, "sh", saveDir + "/" + c.taskId, hisFile });
            swapper.waitForFinished(30000);
        }
        gate->open = true;
        ASSERT_TRUE(downloaded) << log.last().errorMessage;
        ASSERT_EQ(swapper.exitCode(), 0) << swapper.readAll().constData();
        ASSERT_TRUE(log.waitUntil([&log] { return log.reached(5) || log.reached(6); }, 60000));

        const transmit::DownloadProgress last = log.last();
        EXPECT_EQ(last.state, 5);
        EXPECT_NE(last.errorMessage.find("下载的压缩包已被替换, 不予解压: " + saveDir.toStdString() + "/" + c.taskId),
            std::string::npos)
            << last.errorMessage;
        const std::map<std::string, qint64> left = contentOf(saveDir);
        for (const auto& entry : left)
            EXPECT_EQ(entry.first.find("His"), std::string::npos) << entry.first;
        EXPECT_EQ(TestFiles::readFile(saveDir + "/" + c.taskId), hisArchive);
        if (QString(c.swap).contains(".aside")) {
            EXPECT_EQ(TestFiles::readFile(saveDir + "/" + c.taskId + ".aside"), ours);
        }
        EXPECT_EQ(left.size(), QString(c.swap).contains(".aside") ? 2u : 1u);
    }
}

// A second download that goes in parts (12 MiB free beside an earlier result
// of a frame of 16 MiB and two small ones: the small frames, then the large
// one alone, then the rest), and that would fail part-way, fails before any
// part moves in: where the move would refuse a later part (another user's
// folder on its way, a folder of the user's at a file's name), and where an
// entry of the first part inflates past its listing, which holds it to the
// part's own listing, not the whole result's. The earlier result stays file
// for file as it was, nothing moves, the disk grows by little, and no work
// folder is left.
TEST_F(UnpackRoom, ASecondDownloadInPartsThatWouldFailPartWayFailsBeforeAnyPartMovesIn)
{
    using HostileArchives::ZipEntry;
    const auto frames = [](const char* download, const QStringList& more) {
        std::map<QString, QByteArray> files;
        for (const QString& name : QStringList { "Cam01_a.png", "Cam01_b.png" } + more)
            files[name] = (name + " of " + download + " ").toUtf8() + TestFiles::randomBytes(1000);
        files["Cam01_c.png"] = QByteArray(16 * kMiB, '\0');
        return files;
    };
    const QStringList zip { "-tzip" };
    const struct
    {
        const char* taskId;
        const char* planted; // a folder in the earlier result; empty: none
        uid_t plantedOwner;
        QByteArray archive;
        const char* error;
    } cases[] = {
        { "theirs000001", "Cam01_d", 65534,
            TestArchives::archiveOf(frames("the second", { "Cam01_d/late.png" }), QString(), zip),
            "Cam01_d 属于其他用户" },
        { "folder000001", "Cam01_d.png", ::geteuid(),
            TestArchives::archiveOf(frames("the second", { "Cam01_d.png" }), QString(), zip),
            "文件类型冲突: Cam01_d.png" },
        { "inflate00001", "", ::geteuid(),
            HostileArchives::zipOf({ ZipEntry { "Cam01_a.png", 0, 0, false },
                ZipEntry { "Cam01_b.png", 64, 1000, true }, ZipEntry { "Cam01_c.png", 16, 16 * kMiB, false } }),
            "解压出的文件超过压缩包列出的最大文件 1000 字节, 已中止解压" },
    };
    std::atomic<int> moves { 0 };
    StagedTree::setMoveHook([&moves](const QString&) { ++moves; });
    const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        SmallDisk disk(64 * kMiB);
        if (!disk.mounted)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const QString saveDir = disk.folder + "/save";
        ASSERT_TRUE(QDir().mkpath(saveDir));
        const QString archive = saveDir + "/" + c.taskId;
        const QString resultName = "[Room-Cam01-" + QString(c.taskId).right(6) + "]";
        const QString result = saveDir + "/" + resultName;
        TestFiles::writeFile(archive, TestArchives::archiveOf(frames("the first", {}), QString(), zip));
        ASSERT_EQ(unpack(c.taskId, archive).state, 6);
        if (*c.planted) {
            const QString planted = result + "/" + c.planted;
            TestFiles::writeFile(planted + "/keep.txt", "kept");
            ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), c.plantedOwner, c.plantedOwner), 0);
        }
        const QMap<QString, QByteArray> before = TestArchives::treeOf(result);
        TestFiles::writeFile(archive, c.archive);
        ASSERT_TRUE(disk.leaveFree(12 * kMiB));
        ASSERT_LT(disk.free().bytes, 16 * kMiB) << "room for the large frame twice";
        moves = 0;

        DiskPeak peak(disk);
        const transmit::DownloadProgress last = unpack(c.taskId, archive);
        peak.stop();

        EXPECT_EQ(last.state, 5);
        EXPECT_NE(last.errorMessage.find(c.error), std::string::npos) << last.errorMessage;
        EXPECT_EQ(moves, 0);
        EXPECT_TRUE(TestArchives::treeOf(result) == before) << "the earlier result changed";
        EXPECT_LT(peak.bytes, 2 * kMiB);
        QStringList left = QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        QStringList expected { resultName, c.taskId };
        expected.sort();
        EXPECT_EQ(left, expected);
    }
}

// The same with the disk's table of files filling instead: a disk of 4,096
// entries, a second download of 60 frames and 400 small new files, and as
// the first part moves in another program takes all but 20 entries. The
// parts stop, every file whole, naming the entries a new unpacking needs
// beside those the disk has, with the bytes the disk has; the user frees
// that many entries, and the result unpacks again whole.
TEST_F(UnpackRoom, ADiskOutOfEntriesBetweenPartsStopsThemAndNamesEntriesThatAreEnough)
{
    QString why;
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ext4(256 * kMiB, why, { "-m", "0", "-N", "4096" });
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    const QString saveDir = disk->folder + "/save";
    ASSERT_TRUE(QDir().mkpath(saveDir));
    const std::map<QString, QByteArray> old = distinctFrames(60, 512 << 10, 1, "frames/");
    const QString archive = saveDir + "/filledpart01";
    TestFiles::writeFile(archive, TestArchives::archiveOf(old, QString(), { "-mx=0" }));
    ASSERT_EQ(unpack("filledpart01", archive).state, 6);
    const QString result = saveDir + "/[Room-Cam01-part01]";
    std::map<QString, QByteArray> again = distinctFrames(60, kMiB, 2, "frames/");
    for (int i = 0; i < 400; ++i)
        again[QStringLiteral("extra/e%1.txt").arg(i)] = QByteArray::number(i);
    TestFiles::writeFile(archive, TestArchives::archiveOf(again, QString(), { "-mx=0" }));
    const QString filler = disk->folder + "/entries";
    ASSERT_TRUE(QDir().mkpath(filler));
    ASSERT_TRUE(disk->leaveFree(45 * kMiB));

    std::atomic<int> made { -1 };
    StagedTree::setMoveHook([&](const QString&) {
        int none = -1;
        if (!made.compare_exchange_strong(none, 0))
            return;
        while (disk->free().inodes > 20) {
            QFile file(QStringLiteral("%1/%2").arg(filler).arg(made.load()));
            if (!file.open(QIODevice::WriteOnly))
                return;
            ++made;
        }
    });
    auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });
    const transmit::DownloadProgress stopped = unpack("filledpart01", archive);
    hookGone.dismiss();
    StagedTree::setMoveHook({});
    ASSERT_GT(made, 0) << "no part moved in: " << stopped.errorMessage;

    EXPECT_EQ(stopped.state, 5);
    int fresh = 0;
    for (const auto& [name, content] : again) {
        const QString path = result + "/" + name;
        const bool kept = old.count(name) ? TestFiles::readFile(path) == old.at(name) : !QFileInfo::exists(path);
        EXPECT_TRUE(kept || TestFiles::readFile(path) == content) << name.toStdString() << " is not whole";
        fresh += TestFiles::readFile(path) == content ? 1 : 0;
    }
    EXPECT_GT(fresh, 0) << "the first part moved in";
    EXPECT_LT(fresh, int(again.size())) << "the parts stopped";
    QStringList left = QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList { "[Room-Cam01-part01]", "filledpart01" }));
    const QRegularExpressionMatch named
        = QRegularExpression("磁盘空间不足: 解压需要 (\\d+) 个文件和文件夹, 可用 (\\d+) 个")
              .match(QString::fromStdString(stopped.errorMessage));
    ASSERT_TRUE(named.hasMatch()) << stopped.errorMessage;
    const qint64 lacking = named.captured(1).toLongLong() - named.captured(2).toLongLong();
    EXPECT_EQ(named.captured(2).toLongLong(), disk->free().inodes) << "the entries named free are not the disk's";
    ASSERT_GT(lacking, 0);
    ASSERT_LE(lacking, made.load());

    for (int i = 0; i < lacking; ++i)
        ASSERT_TRUE(QFile::remove(QStringLiteral("%1/%2").arg(filler).arg(i)));
    const transmit::DownloadProgress retried = unpack("filledpart01", archive);
    ASSERT_EQ(retried.state, 6) << retried.errorMessage;
    EXPECT_TRUE((TestArchives::treeOf(result) == QMap<QString, QByteArray>(again)));
}
