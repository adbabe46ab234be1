#include "filepath.h"
#include "pipeline_stack.h"
#include "report_log.h"
#include "runner_fakes.h"
#include "settings.h"
#include "task_downloader.h"
#include "task_queue.h"
#include "task_unzip.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <map>

using DownloadLog = ReportLog<transmit::DownloadProgress>;

namespace {

constexpr qint64 kMiB = 1 << 20;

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

// A small disk of its own: a tmpfs mounted for the test (needs root).
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
        : folder(TestEnv::freshDir("disk"))
    {
        mounted
            = QProcess::execute("mount", { "-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(bytes), "tmpfs", folder })
            == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute("umount", { "-l", folder });
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const QString folder;
    bool mounted = false;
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
        EXPECT_TRUE(
            DownloadLog::waitUntil([&log] { return log.reached(2) || log.reached(5) || log.reached(6); }, 60000));
        return log.last();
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
TEST_F(UnpackRoom, TheFreeSpaceCheckCountsTheWholeListedSize)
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
}

// Should an archiver write more than the archive listed, the unpacking is
// ended and fails, and what it wrote goes with the staging folder. A stand-in
// archiver lists a 7z archive of 1000 bytes and writes 5 MiB.
TEST_F(UnpackRoom, AnUnpackingThatWritesMoreThanItsArchiveListedFailsAndLeavesNothing)
{
    const AppDirBack back;
    RunnerFakes::appDirWithScript("7z/vtl_7z",
        "case \" $* \" in\n"
        "  *\" l -slt -ba \"*) printf 'Path = Cam01.png\\nSize = 1000\\n\\n' ;;\n"
        "  *\" l \"*) printf -- '--\\nPath = x\\nType = 7z\\n\\n' ;;\n"
        "  *) for a; do case $a in -o*) out=${a#-o} ;; esac; done\n"
        "     head -c 5242880 /dev/zero > \"$out/Cam01.png\"; echo 'Everything is Ok' ;;\n"
        "esac");
    const QString saveDir = TestEnv::freshDir("save");
    const QString archive = TestFiles::writeFile(saveDir + "/overrun00001", "an archive");
    DownloadLog log;
    auto unzip = std::make_shared<TaskUnzip>("overrun00001");
    unzip->zipPath = archive.toStdString();
    unzip->taskName = "Room";
    unzip->camera = "Cam01";
    unzip->progressCallback = log.sink();
    ASSERT_TRUE(TestQueues::shared().unzip->push(unzip));
    ASSERT_TRUE(DownloadLog::waitUntil([&log] { return log.reached(5) || log.reached(6); }, 60000));

    EXPECT_EQ(log.last().state, 5);
    EXPECT_NE(log.last().errorMessage.find("解压出的数据超过压缩包列出的 1000 字节, 已中止解压"), std::string::npos)
        << log.last().errorMessage;
    EXPECT_EQ(contentOf(saveDir), (std::map<std::string, qint64> { { "overrun00001", 10 } }));
}
