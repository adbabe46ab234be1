// The result download against s3rver and the stand-in, with the real download
// program and archiver: an automatic download ends downloaded with the
// pictures on disk; a result that is not there fails, shows "重新下载" and is
// not fetched again at every poll.
#include "completed_task_store.h"
#include "result_downloads.h"
#include "results_stack.h"
#include "settings.h"
#include "task_tables.h"
#include "test_env.h"
#include "view_test_support.h"
#include "window_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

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

TEST_F(ResultDownloadTest, AutomaticDownloadEndsDownloadedAndAFailingOneWaitsForTheUser)
{
    const TaskEntry good = finishedTask("kitchen.max");
    ASSERT_FALSE(good.resultUrl.empty());
    TaskEntry missing = good;
    missing.taskId = good.taskId + "9";
    missing.resultUrl = QString::fromStdString(good.resultUrl)
                            .replace(QString::fromStdString(good.taskId), QString::fromStdString(missing.taskId))
                            .toStdString();

    merge({ good, missing });
    EXPECT_EQ(entry(good).downloadStage, 1) << "queued by the merge";
    ASSERT_TRUE(waitForState(good, 2, 6)) << entry(good).progress.errorMessage;
    EXPECT_EQ(tableCells(good), (QStringList { "已下载", "打开文件夹" }));
    QString folder;
    ASSERT_TRUE(Settings::instance()->getDownloadRecord(QString::fromStdString(good.taskId), folder));
    EXPECT_EQ(QFileInfo(folder).absolutePath(), saveDir);
    const QStringList pictures = QDir(folder).entryList(QDir::Files);
    EXPECT_FALSE(pictures.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(saveDir + "/" + QString::fromStdString(good.taskId))) << "the archive is gone";

    // The missing result fails; each poll tries again until the limit.
    ASSERT_TRUE(waitForState(missing, 1, 2));
    EXPECT_EQ(tableCells(missing), (QStringList { "下载失败", "重新下载" }));
    for (int attempt = 2; attempt <= ResultDownloads::kAutoAttempts; ++attempt) {
        merge({ good, missing });
        ASSERT_TRUE(TestEnv::waitUntil(
            [&] { return downloads.failedAttempts(QString::fromStdString(missing.taskId)) == attempt; },
            std::chrono::seconds(60)));
    }
    // More polls queue nothing: a task queued after them finishes first.
    merge({ good, missing });
    merge({ good, missing });
    const TaskEntry later = finishedTask("garage.max");
    merge({ good, missing, later });
    ASSERT_TRUE(waitForState(later, 2, 6));
    EXPECT_EQ(downloads.failedAttempts(QString::fromStdString(missing.taskId)), ResultDownloads::kAutoAttempts);
    EXPECT_EQ(tableCells(missing), (QStringList { "下载失败", "重新下载" }));

    // "重新下载" by the user tries once more and reports its failure in a box.
    ModalAnswerer answerer;
    downloads.slotDownloadTask(QString::fromStdString(missing.taskId), true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !answerer.seen.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(answerer.seen[0].title, "下载失败");
    EXPECT_TRUE(answerer.seen[0].content.contains("错误代码:")) << answerer.seen[0].content.toStdString();
    EXPECT_EQ(downloads.failedAttempts(QString::fromStdString(missing.taskId)), 1);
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
