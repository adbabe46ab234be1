// The result download against s3rver and the stand-in, with the real download
// program and archiver: an automatic download ends downloaded with the
// pictures on disk; a result that is not there yet fails, shows "重新下载" and
// is tried again after growing pauses, and so is a refused archive, which
// stays where it was. What the service names (task ids, folders) puts no file
// outside a result folder.
#include "completed_task_store.h"
#include "filepath.h"
#include "folder_link.h"
#include "log_capture.h"
#include "plugin_manager.h"
#include "report_log.h"
#include "result_downloads.h"
#include "results_stack.h"
#include "settings.h"
#include "task_submission.h"
#include "task_tables.h"
#include "test_env.h"
#include "test_files.h"
#include "utils.h"
#include "view_test_support.h"
#include "window_test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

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
        Settings::instance()->setSavePathMode(params::SavePathMode_Default);
        downloads.downloadQueue = TestQueues::shared().download;
        downloads.unzipQueue = TestQueues::shared().unzip;
    }

    void TearDown() override
    {
        // The jobs report to this test's downloads: none may run on after it.
        EXPECT_TRUE(TestQueues::drained(downloads.downloadQueue));
        EXPECT_TRUE(TestQueues::drained(downloads.unzipQueue));
        ResultsTest::TearDown();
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

    // A scripted task of the service: done's result under another id, with
    // the folder the service names for it.
    TaskEntry scripted(const TaskEntry& done, const std::string& taskId, const QString& savedDir) const
    {
        TaskEntry task = done;
        task.taskId = taskId;
        task.savedDir = savedDir.toStdString();
        task.resultUrl = QString::fromStdString(done.resultUrl)
                             .replace(QString::fromStdString(done.taskId), QString::fromStdString(taskId))
                             .toStdString();
        return task;
    }

    // The folder the task's results were unpacked into; empty when none was recorded.
    static QString recordedFolder(const TaskEntry& task)
    {
        QString folder;
        Settings::instance()->getDownloadRecord(QString::fromStdString(task.taskId), folder);
        return folder;
    }

    static QStringList entriesOf(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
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

// A task the service names no result for (cancelled before it rendered) is
// not queued by the merges; asked for by the user, for the client or the
// browser, it says that there is nothing to download.
TEST_F(ResultDownloadTest, ATaskWithoutAResultAddressIsNotQueued)
{
    const TaskEntry cancelled = ViewTest::task("20261215000006", protocol::TaskState_UserCanceled);
    ASSERT_TRUE(cancelled.resultUrl.empty());
    const QString id = QString::fromStdString(cancelled.taskId);
    for (int poll = 0; poll < 3; ++poll) {
        merge({ cancelled });
        EXPECT_EQ(entry(cancelled).downloadStage, 0) << poll;
        EXPECT_EQ(tableCells(cancelled), (QStringList { "未下载", "立即下载" }));
    }

    ViewTest::OpenedUrls opened({ "http", "https", "file" });
    for (const bool isFailure : { false, true }) {
        ModalAnswerer answerer;
        downloads.slotDownloadTask(id, isFailure);
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "无法下载");
        EXPECT_EQ(answerer.seen[0].content, "该任务没有可下载的渲染结果。");
    }
    {
        ModalAnswerer answerer;
        downloads.downloadResultWithBrowser(id);
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "无法下载");
    }
    {
        ModalAnswerer answerer;
        downloads.batchDownload({ id });
        EXPECT_TRUE(answerer.seen.isEmpty()) << "a batch leaves it out without a word";
    }
    EXPECT_EQ(entry(cancelled).downloadStage, 0);
    EXPECT_TRUE(opened.urls.isEmpty());
    EXPECT_TRUE(entriesOf(saveDir).isEmpty());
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

// A result folder that is there but that the desktop cannot open (offscreen
// has no program to open folders, as a desktop without a file manager) is
// named in the box, which offers no new download: the files stay as they are.
TEST_F(ResultDownloadTest, AResultFolderTheDesktopCannotOpenIsNamedAndNotDownloadedAgain)
{
    const TaskEntry task = finishedTask("study.max");
    merge({ task });
    ASSERT_TRUE(waitForState(task, 2, 6)) << entry(task).progress.errorMessage;
    const QString folder = recordedFolder(task);
    const QStringList entries = entriesOf(folder);
    ASSERT_FALSE(entries.isEmpty());
    ASSERT_FALSE(Utils::openDir(folder)) << "a desktop without a folder opener";

    {
        ModalAnswerer answerer;
        downloads.openResultDir(QString::fromStdString(task.taskId));
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "打开文件夹失败");
        // A long name is broken over lines where they are full.
        const QString content = QString(answerer.seen[0].content).remove('\n');
        EXPECT_TRUE(content.startsWith("无法打开文件夹: " + folder)) << content.toStdString();
    }
    EXPECT_EQ(entry(task).downloadStage, 2) << "no download queued";
    EXPECT_EQ(entry(task).progress.state, 6);
    EXPECT_EQ(entriesOf(folder), entries);
}

// The desktop's opener is watched: one that fails while watched, however
// long it walked first, gets the same box, one that succeeds or stays gets
// none, and nothing is downloaded again.
TEST_F(ResultDownloadTest, AResultFolderWhoseOpenerFailsIsNamedAndOneThatOpensIsNot)
{
    const TaskEntry task = finishedTask("study.max");
    merge({ task });
    ASSERT_TRUE(waitForState(task, 2, 6)) << entry(task).progress.errorMessage;
    const QString folder = recordedFolder(task);
    for (const OpenerKind& c : kOpenerKinds) {
        SCOPED_TRACE(int(c.kind));
        const OpenerOutcome outcome
            = withOpener(c.kind, [&] { downloads.openResultDir(QString::fromStdString(task.taskId)); });
        EXPECT_EQ(outcome.addresses, QStringList { QString::fromLatin1(QUrl::fromLocalFile(folder).toEncoded()) });
        ASSERT_EQ(outcome.boxes.size(), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_EQ(outcome.boxes[0].title, "打开文件夹失败");
            EXPECT_EQ(QString(outcome.boxes[0].content).remove('\n'), FolderLink::unopenedText(folder).remove('\n'));
        }
    }
    EXPECT_EQ(entry(task).downloadStage, 2) << "no download queued";
}

// What the service says cannot put a file outside a result folder: with
// "save to the task's own folder" on, a task the client did not submit
// names the user's autostart folder and an id with an extension, or the
// user's documents folder and the name of a file there. The id is refused
// before anything is written, and the folder the service names is not
// taken: the result goes to the default save folder, and no file of the
// user's is touched.
TEST_F(ResultDownloadTest, TheServiceCannotWriteOrReplaceAFileOutsideAResultFolder)
{
    Settings::instance()->setSavePathMode(params::SavePathMode_TaskSavedDir);
    const QString autostart = QDir::homePath() + "/.config/autostart";
    const QString documents = QDir::homePath() + "/Documents";
    ASSERT_TRUE(QDir().mkpath(autostart));
    ASSERT_TRUE(QDir().mkpath(documents));
    const TaskEntry good = finishedTask("hall.max");
    const std::string plainId = good.taskId + "7";
    TestFiles::writeFile(documents + "/thesis.txt", "the user's thesis");
    TestFiles::writeFile(documents + "/" + QString::fromStdString(plainId), "the user's notes");

    const TaskEntry evil = scripted(good, "evil2.desktop", autostart);
    const TaskEntry thesis = scripted(good, "thesis.txt", documents);
    const TaskEntry notes = scripted(good, plainId, documents);
    putResult(evil, "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/owned'\n");
    putResult(thesis, resultArchive(good));
    putResult(notes, resultArchive(good));

    merge({ evil, thesis, notes });
    for (const TaskEntry& refused : { evil, thesis }) {
        SCOPED_TRACE(refused.taskId);
        ASSERT_TRUE(waitForState(refused, 1, 2));
        EXPECT_NE(entry(refused).progress.errorMessage.find("任务ID不能用作文件名: " + refused.taskId),
            std::string::npos)
            << entry(refused).progress.errorMessage;
        EXPECT_EQ(tableCells(refused), (QStringList { "下载失败", "重新下载" }));
    }
    ASSERT_TRUE(waitForState(notes, 2, 6)) << entry(notes).progress.errorMessage;
    EXPECT_EQ(Filepath::dir(recordedFolder(notes)).toStdString(), saveDir.toStdString())
        << "the service's folder is not the task's own";

    EXPECT_TRUE(entriesOf(autostart).isEmpty()) << entriesOf(autostart).join(' ').toStdString();
    EXPECT_EQ(entriesOf(documents), (QStringList { QString::fromStdString(plainId), "thesis.txt" }));
    EXPECT_TRUE(TestFiles::readFile(documents + "/thesis.txt") == "the user's thesis");
    EXPECT_TRUE(TestFiles::readFile(documents + "/" + QString::fromStdString(plainId)) == "the user's notes");
    // The unpacking's work folder goes just after the result is reported.
    const QStringList resultOnly { QFileInfo(recordedFolder(notes)).fileName() };
    EXPECT_TRUE(TestEnv::waitUntil([&] { return entriesOf(saveDir) == resultOnly; }))
        << entriesOf(saveDir).join(' ').toStdString() << ": nothing but the result folder of the plain id";
}

// "The task's own folder" is the one this client handed over when it
// submitted the task (the render configuration's "SavePath"), whatever the
// service names later; a task this client did not submit, or whose folder is
// gone, has its results in the default save folder.
TEST_F(ResultDownloadTest, TheTasksOwnFolderIsTheOneThisClientHandedOver)
{
    Settings::instance()->setSavePathMode(params::SavePathMode_TaskSavedDir);
    const QString own = TestEnv::freshDir("own");
    const QString named = TestEnv::freshDir("named_by_the_service");
    const auto configWith = [](const QString& savePath) {
        const QJsonObject config { { "Cameras", QJsonArray { QJsonObject { { "Name", "Cam01" } } } },
            { "SavePath", savePath } };
        return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
    };

    // Submitted here: packed, uploaded and reported like a scene from the plug-in.
    const QString scene = TestEnv::freshDir("vantrel_scene");
    TestFiles::writeFile(scene + "/porch.max", TestFiles::randomBytes(5000));
    ReportLog<transmit::UploadEntry> uploads;
    TaskSubmission::queue(TaskSubmission::renderJob("porch.max", scene, configWith(own)), uploads.sink(),
        TestQueues::shared().zip, TestQueues::shared().upload);
    ASSERT_TRUE(uploads.waitForState(6, 60000)) << uploads.last().errorMessage;
    const QString submittedId = stack->taskNamed("porch");
    ASSERT_FALSE(submittedId.isEmpty());
    ASSERT_TRUE(stack->stepUntil(submittedId, protocol::TaskState_ResultUploadSucceed));
    ASSERT_TRUE(stack->snapshotShows(submittedId, protocol::TaskState_ResultUploadSucceed));
    TaskEntry submitted = stack->taskEntry(submittedId);
    EXPECT_EQ(submitted.savedDir, own.toStdString()) << "the service hands the folder back";
    submitted.savedDir = named.toStdString(); // and later names another one

    // Opened on the service by someone else, naming a folder that exists.
    const QString otherId = stack->openTask("shed.max", configWith(named));
    ASSERT_TRUE(stack->stepUntil(otherId, protocol::TaskState_ResultUploadSucceed));
    ASSERT_TRUE(stack->snapshotShows(otherId, protocol::TaskState_ResultUploadSucceed));
    const TaskEntry other = stack->taskEntry(otherId);
    EXPECT_EQ(other.savedDir, named.toStdString());

    merge({ submitted, other });
    ASSERT_TRUE(waitForState(submitted, 2, 6)) << entry(submitted).progress.errorMessage;
    ASSERT_TRUE(waitForState(other, 2, 6)) << entry(other).progress.errorMessage;
    EXPECT_EQ(Filepath::dir(recordedFolder(submitted)).toStdString(), own.toStdString());
    EXPECT_EQ(Filepath::dir(recordedFolder(other)).toStdString(), saveDir.toStdString());
    EXPECT_TRUE(entriesOf(named).isEmpty()) << entriesOf(named).join(' ').toStdString();

    // The task's own folder is now a file of the user's, and then gone: its
    // results come again into the default one, and the file stays as it was.
    ASSERT_TRUE(QDir(own).removeRecursively());
    TestFiles::writeFile(own, "the user's notes");
    for (const bool ownIsAFile : { true, false }) {
        SCOPED_TRACE(ownIsAFile ? "a file in its place" : "gone");
        ASSERT_TRUE(TestQueues::drained(downloads.downloadQueue) && TestQueues::drained(downloads.unzipQueue));
        ASSERT_TRUE(QDir(recordedFolder(submitted)).removeRecursively());
        ModalAnswerer answerer;
        downloads.slotDownloadTask(QString::fromStdString(submitted.taskId), true);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return entry(submitted).downloadStage == 2 || !answerer.seen.isEmpty(); },
            std::chrono::seconds(60)));
        ASSERT_EQ(entry(submitted).progress.state, 6) << entry(submitted).progress.errorMessage;
        EXPECT_EQ(Filepath::dir(recordedFolder(submitted)).toStdString(), saveDir.toStdString());
        EXPECT_FALSE(entriesOf(recordedFolder(submitted)).isEmpty());
        if (ownIsAFile) {
            EXPECT_TRUE(TestFiles::readFile(own) == "the user's notes");
            ASSERT_TRUE(QFile::remove(own));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(entriesOf(named).isEmpty());
}

// "Save to the scene's folder" with this system's own plug-in: the plug-in
// names the folder of the user's scene file in its render configuration, so
// the result is unpacked beside the scene, neither in the copy the plug-in
// handed over nor in the default save folder.
TEST_F(ResultDownloadTest, WithThePluginsOwnSubmissionTheResultLandsBesideTheScene)
{
    Settings::instance()->setSavePathMode(params::SavePathMode_TaskSavedDir);
    const QString scene = TestEnv::freshDir("projects");
    TestFiles::writeFile(scene + "/terrace.max", TestFiles::randomBytes(5000));

    // As the under-way view takes the plug-in's scene.
    ReportLog<transmit::UploadEntry> uploads;
    QString handedOver;
    const QObject receiver;
    PluginManager::instance()->startPluginListener();
    QObject::connect(PluginManager::instance(), &PluginManager::sglNewTask, &receiver,
        [&](const QString& maxName, const QString& tempDir, const QString& renderConfig) {
            handedOver = tempDir;
            TaskSubmission::queue(TaskSubmission::renderJob(maxName, tempDir, renderConfig), uploads.sink(),
                TestQueues::shared().zip, TestQueues::shared().upload);
        });
    QProcess plugin;
    plugin.start(TestEnv::binDir() + "/max_plugin_standin", { "submit", scene, "terrace.max", "Cam01" });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return plugin.state() == QProcess::NotRunning; }));
    ASSERT_EQ(plugin.exitCode(), 0) << plugin.readAllStandardError().toStdString();
    ASSERT_FALSE(handedOver.isEmpty());
    EXPECT_NE(handedOver, scene) << "the plug-in hands over a copy";
    ASSERT_TRUE(uploads.waitForState(6, 60000)) << uploads.last().errorMessage;

    const QString taskId = stack->taskNamed("terrace");
    ASSERT_FALSE(taskId.isEmpty());
    ASSERT_TRUE(stack->stepUntil(taskId, protocol::TaskState_ResultUploadSucceed));
    ASSERT_TRUE(stack->snapshotShows(taskId, protocol::TaskState_ResultUploadSucceed));
    const TaskEntry task = stack->taskEntry(taskId);
    EXPECT_EQ(task.savedDir, scene.toStdString());

    merge({ task });
    ASSERT_TRUE(waitForState(task, 2, 6)) << entry(task).progress.errorMessage;
    EXPECT_EQ(Filepath::dir(recordedFolder(task)).toStdString(), scene.toStdString());
    EXPECT_FALSE(QDir(recordedFolder(task)).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(entriesOf(saveDir).isEmpty()) << entriesOf(saveDir).join(' ').toStdString();
}
