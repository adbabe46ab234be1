// The result download against s3rver and the stand-in, with the real download
// program and archiver: an automatic download ends downloaded with the
// pictures on disk; a result that is not there yet fails, shows "重新下载" and
// is tried again after growing pauses, and so is a refused archive, which
// stays where it was.
#include "completed_task_store.h"
#include "log_capture.h"
#include "result_downloads.h"
#include "results_stack.h"
#include "settings.h"
#include "task_tables.h"
#include "test_env.h"
#include "test_files.h"
#include "view_test_support.h"
#include "window_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace {

class ResultDownloadTest : public ResultsTest
{
protected:
    void SetUp() override
    {
        ResultsTest::SetUp();
        Settings::instance()->setDefaultSavePath(saveDir);
        Settings::instance()->setAutoOpenDir(false);
        Settings::instance()->setAutoDownload(true);
        downloads.downloadQueue = TestQueues::shared().download;
        downloads.unzipQueue = TestQueues::shared().unzip;
    }

    // One poll's merge with automatic download on, as the completed view makes it.
    void merge(const std::vector<TaskEntry>& finished)
    {
        std::map<std::string, TaskEntry> tasks;
        for (const TaskEntry& task : finished)
            tasks[task.taskId] = task;
        store.merge(tasks, downloads.forMerge());
    }

    CompletedTaskEntry entry(const TaskEntry& task) const
    {
        for (const CompletedTaskEntry& shown : store.shown(QString()))
            if (shown.task.taskId == task.taskId)
                return shown;
        return CompletedTaskEntry();
    }

    // The table's download status and progress cells of the task.
    QStringList tableCells(const TaskEntry& task) const
    {
        const CompletedTaskEntry row = entry(task);
        const TableWidget::Rows rows = CompletedTable::rows({ row });
        return { rows[0][CompletedTable::COL_DownloadStatus].text, rows[0][CompletedTable::COL_Progress].text };
    }

    bool waitForState(const TaskEntry& task, int stage, int state)
    {
        return TestEnv::waitUntil(
            [&] { return entry(task).downloadStage == stage && entry(task).progress.state == state; },
            std::chrono::seconds(60));
    }

    // A task like done whose result lies under an id of its own, not stored yet.
    static TaskEntry laterResult(const TaskEntry& done, const std::string& suffix)
    {
        TaskEntry later = done;
        later.taskId = done.taskId + suffix;
        later.resultUrl = QString::fromStdString(done.resultUrl)
                              .replace(QString::fromStdString(done.taskId), QString::fromStdString(later.taskId))
                              .toStdString();
        return later;
    }

    QByteArray resultArchive(const TaskEntry& task) const
    {
        const S3TestServer::Answer answer
            = stack->pipeline().storage().request("GET", QString::fromStdString(task.resultUrl));
        EXPECT_EQ(answer.status, 200);
        return answer.body;
    }

    void putResult(const TaskEntry& task, const QByteArray& archive) const
    {
        EXPECT_EQ(stack->pipeline().storage().request("PUT", QString::fromStdString(task.resultUrl), archive).status,
            200);
    }

    TaskEntry finishedTask(const QString& name)
    {
        const QString id = stack->openTask(name);
        EXPECT_TRUE(stack->stepUntil(id, protocol::TaskState_ResultUploadSucceed));
        EXPECT_TRUE(stack->snapshotShows(id, protocol::TaskState_ResultUploadSucceed));
        return stack->taskEntry(id);
    }

    const QString saveDir = TestEnv::freshDir("results");
    QObject context;
    CompletedTaskStore store;
    ResultDownloads downloads { store, [] {}, &context };
};

} // namespace

TEST_F(ResultDownloadTest, AutomaticDownloadEndsDownloadedWithThePicturesInTheirFolder)
{
    const TaskEntry good = finishedTask("kitchen.max");
    ASSERT_FALSE(good.resultUrl.empty());

    merge({ good });
    EXPECT_EQ(entry(good).downloadStage, 1) << "queued by the merge";
    ASSERT_TRUE(waitForState(good, 2, 6)) << entry(good).progress.errorMessage;
    EXPECT_EQ(tableCells(good), (QStringList { "已下载", "打开文件夹" }));
    QString folder;
    ASSERT_TRUE(Settings::instance()->getDownloadRecord(QString::fromStdString(good.taskId), folder));
    EXPECT_EQ(QFileInfo(folder).absolutePath(), saveDir);
    const QStringList pictures = QDir(folder).entryList(QDir::Files);
    EXPECT_FALSE(pictures.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(saveDir + "/" + QString::fromStdString(good.taskId))) << "the archive is gone";
}

// A result that is not there yet is asked for again by the polls, each time
// after a longer pause (the clock is the test's), and is downloaded by itself
// once it arrives; "重新下载" does not wait for the pause.
TEST_F(ResultDownloadTest, AMissingResultIsTriedAgainAfterGrowingPausesUntilItArrives)
{
    std::atomic<std::int64_t> elapsedMs { 0 };
    const ResultDownloads::Clock::time_point start = ResultDownloads::Clock::now();
    downloads.now = [&] { return start + std::chrono::milliseconds(elapsedMs.load()); };
    downloads.firstRetryPause = std::chrono::seconds(5);
    downloads.maxRetryPause = std::chrono::seconds(40);

    const TaskEntry good = finishedTask("attic.max");
    const TaskEntry missing = laterResult(good, "9");
    const QString missingId = QString::fromStdString(missing.taskId);
    merge({ missing });
    ASSERT_TRUE(waitForState(missing, 1, 2));
    EXPECT_EQ(tableCells(missing), (QStringList { "下载失败", "重新下载" }));

    // Pauses of 5, 10, 20, 40 and again 40 s: a poll just before the end of
    // one queues nothing, the poll at its end tries again.
    const int pauses[] = { 5, 10, 20, 40, 40 };
    for (int failed = 1; failed <= 5; ++failed) {
        SCOPED_TRACE(failed);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return downloads.failedAttempts(missingId) == failed; },
            std::chrono::seconds(60)));
        ASSERT_TRUE(waitForState(missing, 1, 2));
        // The failed try has left the queue, which would refuse the id before.
        ASSERT_TRUE(TestQueues::drained(downloads.downloadQueue));
        elapsedMs += pauses[failed - 1] * 1000 - 1;
        merge({ missing });
        EXPECT_EQ(entry(missing).progress.state, 2) << "still pausing";
        elapsedMs += 1;
        merge({ missing });
        EXPECT_NE(entry(missing).progress.state, 2) << "queued again";
    }
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] { return downloads.failedAttempts(missingId) == 6; }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitForState(missing, 1, 2));
    ASSERT_TRUE(TestQueues::drained(downloads.downloadQueue));

    // "重新下载" goes at once, in the middle of a pause, and reports its failure.
    {
        ModalAnswerer answerer;
        downloads.slotDownloadTask(missingId, true);
        EXPECT_NE(entry(missing).progress.state, 2);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !answerer.seen.isEmpty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(answerer.seen[0].title, "下载失败");
        EXPECT_TRUE(answerer.seen[0].content.contains("错误代码:")) << answerer.seen[0].content.toStdString();
    }
    EXPECT_EQ(downloads.failedAttempts(missingId), 1) << "the request started the count again";
    ASSERT_TRUE(TestQueues::drained(downloads.downloadQueue));

    // The result arrives; the poll after the pause fetches it without being asked.
    putResult(missing, resultArchive(good));
    elapsedMs += 5000;
    merge({ missing });
    ASSERT_TRUE(waitForState(missing, 2, 6)) << entry(missing).progress.errorMessage;
    EXPECT_EQ(downloads.failedAttempts(missingId), 0);
}

// An archive the unpacker refuses stays in the save folder as it came, and is
// logged with the reason. Automatic download fetches it again only after the
// growing pauses (the clock is the test's), a restart starts them afresh, and
// "重新下载" goes at once.
TEST_F(ResultDownloadTest, ARefusedArchiveStaysAndComesAgainOnlyAfterThePauses)
{
    std::atomic<std::int64_t> elapsedMs { 0 };
    const ResultDownloads::Clock::time_point start = ResultDownloads::Clock::now();
    downloads.now = [&] { return start + std::chrono::milliseconds(elapsedMs.load()); };
    downloads.firstRetryPause = std::chrono::seconds(5);

    const TaskEntry good = finishedTask("cellar.max");
    const TaskEntry refused = laterResult(good, "8");
    const QString refusedId = QString::fromStdString(refused.taskId);
    const QString archive = saveDir + "/" + refusedId;
    const QByteArray corrupt(4096, 'x');
    putResult(refused, corrupt);

    {
        LogCapture log;
        merge({ refused });
        ASSERT_TRUE(waitForState(refused, 1, 5)) << entry(refused).progress.errorMessage;
        EXPECT_TRUE(log.mentions("结果压缩包解压失败: " + refusedId)) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.mentions("Cannot open the file as archive")) << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(tableCells(refused), (QStringList { "解压缩失败", "重新下载" }));
    EXPECT_TRUE(TestFiles::readFile(archive) == corrupt) << "the archive stays as it came";
    EXPECT_EQ(QDir(saveDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' '), refusedId)
        << "and nothing else is left";
    EXPECT_EQ(downloads.failedAttempts(refusedId), 1);

    // Pauses of 5 and then 10 s: a poll just before the end of one fetches nothing.
    for (int failed = 1, pause = 5; failed <= 2; ++failed, pause *= 2) {
        SCOPED_TRACE(failed);
        elapsedMs += pause * 1000 - 1;
        merge({ refused });
        EXPECT_EQ(entry(refused).progress.state, 5) << "still pausing";
        elapsedMs += 1;
        merge({ refused });
        EXPECT_NE(entry(refused).progress.state, 5) << "fetched again";
        ASSERT_TRUE(TestEnv::waitUntil(
            [&] { return downloads.failedAttempts(refusedId) == failed + 1; }, std::chrono::seconds(60)));
        ASSERT_TRUE(waitForState(refused, 1, 5));
        EXPECT_TRUE(TestFiles::readFile(archive) == corrupt);
    }
    merge({ refused });
    EXPECT_EQ(entry(refused).progress.state, 5) << "the third pause has begun";

    // A restarted client knows no pause: its first poll fetches the archive again.
    CompletedTaskStore restartedStore;
    ResultDownloads restarted { restartedStore, [] {}, &context };
    restarted.downloadQueue = TestQueues::shared().download;
    restarted.unzipQueue = TestQueues::shared().unzip;
    restartedStore.merge({ { refused.taskId, refused } }, restarted.forMerge());
    const auto restartedState = [&] {
        const std::vector<CompletedTaskEntry> shown = restartedStore.shown(QString());
        return shown.size() == 1 ? shown[0].progress.state : -1;
    };
    EXPECT_NE(restartedState(), 5) << "queued at once";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return restarted.failedAttempts(refusedId) == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return restartedState() == 5; }));
    EXPECT_TRUE(TestFiles::readFile(archive) == corrupt);

    // A good archive in its place: "重新下载" fetches and unpacks it at once,
    // in the middle of a pause.
    putResult(refused, resultArchive(good));
    downloads.slotDownloadTask(refusedId, true);
    EXPECT_NE(entry(refused).progress.state, 5);
    ASSERT_TRUE(waitForState(refused, 2, 6)) << entry(refused).progress.errorMessage;
    EXPECT_TRUE(Settings::instance()->taskIsDownloaded(refusedId));
    EXPECT_FALSE(QFileInfo::exists(archive)) << "an unpacked archive goes";
    EXPECT_EQ(downloads.failedAttempts(refusedId), 0);
}

// A result folder deleted by hand is not handed to the desktop: the warning
// offers "重新下载", which fetches the result again although it was recorded.
TEST_F(ResultDownloadTest, AResultFolderDeletedByHandIsDownloadedAgain)
{
    const TaskEntry task = finishedTask("study.max");
    merge({ task });
    ASSERT_TRUE(waitForState(task, 2, 6)) << entry(task).progress.errorMessage;
    QString folder;
    ASSERT_TRUE(Settings::instance()->getDownloadRecord(QString::fromStdString(task.taskId), folder));
    ASSERT_TRUE(QDir(folder).removeRecursively());

    ViewTest::OpenedUrls opened({ "file" });
    {
        ModalAnswerer answerer;
        downloads.openResultDir(QString::fromStdString(task.taskId));
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "打开文件夹失败");
    }
    EXPECT_TRUE(opened.urls.isEmpty()) << "no missing folder reaches the desktop";
    EXPECT_EQ(entry(task).downloadStage, 1) << "the box's 重新下载 queued it again";
    ASSERT_TRUE(waitForState(task, 2, 6));
    EXPECT_FALSE(QDir(folder).entryList(QDir::Files).isEmpty());

    downloads.openResultDir(QString::fromStdString(task.taskId));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile(), folder);
}
