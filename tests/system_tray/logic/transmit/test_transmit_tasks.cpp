#include "fault_switches.h"
#include "filepath.h"
#include "folder_opener.h"
#include "pipeline_stack.h"
#include "platform/held_folder.h"
#include "report_log.h"
#include "request_recorder.h"
#include "scene_dir_guard.h"
#include "scripted_http_server.h"
#include "settings.h"
#include "staged_tree.h"
#include "task_downloader.h"
#include "task_queue.h"
#include "task_unzip.h"
#include "task_uploader.h"
#include "task_zip.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"
#include "utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using UploadLog = ReportLog<transmit::UploadEntry>;
using DownloadLog = ReportLog<transmit::DownloadProgress>;

namespace {

const std::string kPackHint
    = "1、请检查磁盘空间是否充足；\n2、可以尝试重新安装Vantrel客户端；\n3、可直接联系客服协助处理；"
      "\n\n错误代码：\n";
const std::string kUploadHint
    = "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】，重启电脑上传；\n"
      "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间再做上传；\n"
      "3、建议关闭翻墙软件上传；\n4、可直接联系客服协助处理；\n\n错误代码：\n";
const std::string kDownloadHint
    = "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】后重新尝试下载；\n"
      "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间再下载；\n"
      "3、建议关闭翻墙软件后下载；\n4、取消渲染的任务需要等待降噪出图，时间一般为1-20分钟；\n"
      "5、可点【更多操作 - 跳转到浏览器下载】，或者登录官网下载；\n6、可直接联系客服协助处理；"
      "\n\n错误代码:\n";
const std::string kUnpackHint
    = "1、请检查磁盘空间是否充足；\n2、可以尝试重新安装Vantrel客户端；\n"
      "3、可点【更多操作 - 跳转到浏览器下载】，或者登录官网下载；\n4、可直接联系客服协助处理；"
      "\n\n错误代码:\n";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

const TestQueues& queues()
{
    return TestQueues::shared();
}

// The service's requests of one method that the stand-in received.
int requests(PipelineStack& stack, const char* method)
{
    return stack.service().recorder().entriesFor(method).size();
}

// A job folder as the plug-in leaves it ("vantrel_..."): the scene and a texture.
transmit::UploadEntry makeJob(qint64 sceneSize = 4096)
{
    const QString folder = QDir(TestEnv::freshDir("vantrel_job")).canonicalPath();
    TestFiles::writeFile(folder + "/scene.max", TestFiles::randomBytes(sceneSize));
    QDir().mkpath(folder + "/maps");
    TestFiles::writeFile(folder + "/maps/wood.jpg", TestFiles::randomBytes(1000));
    transmit::UploadEntry job;
    job.id = Utils::createUuid().toStdString();
    job.maxName = "scene.max";
    job.maxFileSize = sceneSize;
    job.cameraNames = "Cam01";
    job.zipPath = (folder + "/" + QString::fromStdString(job.id) + ".zip").toStdString();
    job.sourceDir = (folder + "/*").toStdString();
    job.renderConfig = R"({"Cameras":[{"Name":"Cam01"}]})";
    return job;
}

QString folderOf(const transmit::UploadEntry& job)
{
    return Filepath::dir(QString::fromStdString(job.zipPath));
}

// The job's folder as the listener hands it over: checked and held.
std::shared_ptr<HeldFolder> heldFolder(const transmit::UploadEntry& job)
{
    QString reason;
    const std::shared_ptr<HeldFolder> folder = SceneDirGuard::open(folderOf(job), "scene.max", reason);
    EXPECT_TRUE(folder) << reason.toStdString();
    return folder;
}

std::shared_ptr<TaskUploader> uploadTask(const transmit::UploadEntry& job)
{
    auto task = std::make_shared<TaskUploader>(job);
    task->sceneFolder = heldFolder(job);
    return task;
}

std::shared_ptr<TaskZip> packTask(const transmit::UploadEntry& job, UploadLog& log)
{
    auto task = std::make_shared<TaskZip>(job);
    task->sceneFolder = heldFolder(job);
    task->progressCallback = log.sink();
    task->uploadQueue = queues().upload;
    return task;
}

// The canceller's order: the pack queue first, then the upload queue.
void cancelJob(const transmit::UploadEntry& job)
{
    queues().zip->cancel(job.id);
    queues().upload->cancel(job.id);
}

// Waits until both upload-side queues are through with what was pushed
// before; false when they are not within a minute.
bool settled()
{
    return TestQueues::drained(queues().zip) && TestQueues::drained(queues().upload);
}

std::shared_ptr<TaskDownloader> downloadTask(const std::string& taskId, const QString& url, const QString& saveDir,
    DownloadLog& log, TaskQueue* unzipQueue = queues().unzip)
{
    auto task = std::make_shared<TaskDownloader>(taskId);
    task->url = url.toStdString();
    task->zipPath = Filepath::join({ saveDir, QString::fromStdString(taskId) }).toStdString();
    task->taskName = "Room";
    task->camera = "Cam01";
    task->progressCallback = log.sink();
    task->unzipQueue = unzipQueue;
    return task;
}

QStringList picturesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator pictures(folder, { "*.png" }, QDir::Files, QDirIterator::Subdirectories);
    while (pictures.hasNext())
        found << pictures.next();
    return found;
}

} // namespace

class TransmitTasks : public StackTest
{
protected:
    void SetUp() override
    {
        StackTest::SetUp();
        if (HasFatalFailure())
            return;
        stack->service().faults().replace({});
        stack->service().recorder().clear();
        Settings::instance()->setAutoOpenDir(false);
        Settings::instance()->setAutoCreateResultDir(true);
    }
};

TEST_F(TransmitTasks, PackedJobIsUploadedUnderItsMd5AndItsFolderGoesOnceTheServiceTookIt)
{
    UploadLog log;
    const transmit::UploadEntry job = makeJob();
    QString md5;
    auto task = packTask(job, log);
    task->progressCallback = [&md5, sink = log.sink()](const transmit::UploadEntry& entry) {
        if (entry.state == 3)
            Filepath::fileMd5(md5, QString::fromStdString(entry.zipPath));
        sink(entry);
    };
    ASSERT_TRUE(queues().zip->push(task));
    ASSERT_TRUE(log.waitForState(6)) << log.last().errorMessage;

    EXPECT_EQ(log.states(), (std::vector<int> { 1, 3, 4, 6 }));
    const std::vector<transmit::UploadEntry> reports = log.all();
    const auto firstOf = [&reports](int state) {
        return *std::find_if(reports.begin(), reports.end(), [state](const auto& r) { return r.state == state; });
    };
    EXPECT_EQ(firstOf(1).progress, 0);
    EXPECT_EQ(firstOf(3).progress, 100);
    EXPECT_EQ(firstOf(4).progress, 0);
    EXPECT_EQ(firstOf(4).speed, "");
    EXPECT_EQ(reports.back().progress, 100);
    EXPECT_EQ(reports.back().errorMessage, "");
    EXPECT_EQ(reports.back().id, job.id);

    ASSERT_EQ(md5.size(), 32);
    const QString key = "upload/10001/" + md5 + ".zip";
    EXPECT_TRUE(stack->objectKeys(PipelineStack::kUploadBucket, "upload/10001/").contains(key));
    const QList<QJsonObject> configs = stack->service().recorder().entriesFor("rpcQNUploadConfig");
    ASSERT_EQ(configs.size(), 1);
    const QJsonObject fields = configs.first().value("fields").toObject();
    EXPECT_EQ(fields.value("resourceKey").toString(), key);
    EXPECT_EQ(fields.value("zipMD5").toString(), md5);
    EXPECT_EQ(fields.value("maxName").toString(), "scene.max");
    const QString folder = folderOf(job);
    EXPECT_TRUE(UploadLog::waitUntil([&folder] { return !QFileInfo::exists(folder); }))
        << "the scene copy goes after the accepted report";
}

TEST_F(TransmitTasks, PackFailureCarriesTheArchiversTextAndHandsNothingOn)
{
    UploadLog log;
    transmit::UploadEntry job = makeJob();
    job.sourceDir = (folderOf(job) + "/missing/*").toStdString();
    ASSERT_TRUE(queues().zip->push(packTask(job, log)));
    ASSERT_TRUE(log.waitForState(2));

    const size_t reports = log.all().size();
    ASSERT_TRUE(settled());
    EXPECT_EQ(log.all().size(), reports);
    EXPECT_EQ(log.states(), (std::vector<int> { 1, 2 }));
    const transmit::UploadEntry failed = log.last();
    EXPECT_TRUE(startsWith(failed.errorMessage, kPackHint)) << failed.errorMessage;
    EXPECT_GT(failed.errorMessage.size(), kPackHint.size()) << "the archiver's text follows the hint";
    EXPECT_EQ(failed.progress, 100);
    EXPECT_EQ(requests(*stack, "rpcQNUploadConfig"), 0);
    EXPECT_TRUE(QFileInfo::exists(folderOf(job) + "/scene.max"));
}

TEST_F(TransmitTasks, AModelSourceThatIsNoRegularFileIsRefusedBeforePacking)
{
    const QString folder = folderOf(makeJob());
    QDir().mkpath(folder + "/looks_like.max");
    for (const QString& source : { folder + "/looks_like.max", QString("/dev/null"), folder + "/gone.max" }) {
        SCOPED_TRACE(source.toStdString());
        UploadLog log;
        transmit::UploadEntry job = makeJob();
        job.targetMaxVersion = "2018";
        job.sourceDir = source.toStdString();
        ASSERT_TRUE(queues().zip->push(packTask(job, log)));
        ASSERT_TRUE(log.waitForState(2));
        EXPECT_NE(log.last().errorMessage.find(source.toStdString()), std::string::npos) << log.last().errorMessage;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(job.zipPath)));
    }
}

// A refused configuration leaves the scene for another try; once the upload
// has been reported, the scene copy goes whatever the service answered.
// A render job reaches its scene only through the folder the listener
// checked and handed over: without it, or with another one, nothing is packed.
TEST_F(TransmitTasks, ARenderJobWithoutItsCheckedFolderIsRefusedBeforePacking)
{
    const transmit::UploadEntry other = makeJob();
    const std::shared_ptr<HeldFolder> otherFolder = heldFolder(other);
    for (const bool withOther : { false, true }) {
        SCOPED_TRACE(withOther ? "another job's folder" : "no folder");
        UploadLog log;
        const transmit::UploadEntry job = makeJob();
        auto task = packTask(job, log);
        task->sceneFolder = withOther ? otherFolder : nullptr;
        ASSERT_TRUE(queues().zip->push(task));
        ASSERT_TRUE(log.waitForState(2));
        EXPECT_TRUE(startsWith(log.last().errorMessage, kPackHint)) << log.last().errorMessage;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(job.zipPath)));
        EXPECT_EQ(TestArchives::treeOf(folderOf(other)).keys(), QStringList({ "maps/wood.jpg", "scene.max" }));
    }
    EXPECT_EQ(requests(*stack, "rpcQNUploadConfig"), 0);
}

TEST_F(TransmitTasks, ServiceRefusalsFailTheJobWithTheServicesText)
{
    const struct
    {
        const char* method;
        const char* message;
        int reports;
        bool sceneKept;
    } cases[] = {
        { "rpcQNUploadConfig", "余额不足，无法提交任务", 0, true },
        { "rpcQNUploadSucceedNotify", "任务创建失败", 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        stack->service().recorder().clear();
        stack->service().faults().replace({ { "refuse", QJsonObject { { c.method, QString::fromUtf8(c.message) } } } });
        UploadLog log;
        const transmit::UploadEntry job = makeJob();
        ASSERT_TRUE(queues().zip->push(packTask(job, log)));
        ASSERT_TRUE(log.waitForState(5));

        EXPECT_EQ(log.states(), (std::vector<int> { 1, 3, 4, 5 }));
        EXPECT_EQ(log.last().errorMessage, c.message);
        EXPECT_EQ(requests(*stack, "rpcQNUploadSucceedNotify"), c.reports);
        const QString folder = folderOf(job);
        if (c.sceneKept) {
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(job.zipPath)));
            EXPECT_TRUE(QFileInfo::exists(folder + "/scene.max"));
        } else {
            EXPECT_TRUE(UploadLog::waitUntil([&folder] { return !QFileInfo::exists(folder); }));
        }
    }
}

TEST_F(TransmitTasks, ArchiveThatVanishedBeforeTheUploadFailsWithItsPath)
{
    UploadLog log;
    const transmit::UploadEntry job = makeJob();
    auto upload = uploadTask(job);
    upload->progressCallback = log.sink();
    ASSERT_TRUE(queues().upload->push(upload));
    ASSERT_TRUE(log.waitForState(5));

    EXPECT_EQ(log.states(), (std::vector<int> { 4, 5 }));
    EXPECT_EQ(log.last().errorMessage, "获取文件大小失败，请检查文件是否存在，或联系客服处理: " + job.zipPath);
    EXPECT_EQ(log.last().progress, 0);
    EXPECT_EQ(requests(*stack, "rpcQNUploadConfig"), 0);
}

TEST_F(TransmitTasks, CancelRemovesAWaitingJobSilentlyAndEndsThePackingOne)
{
    UploadLog packing, waiting, after;
    const transmit::UploadEntry big = makeJob(16 << 20);
    const transmit::UploadEntry queued = makeJob();
    const transmit::UploadEntry next = makeJob();
    ASSERT_TRUE(queues().zip->push(packTask(big, packing)));
    ASSERT_TRUE(queues().zip->push(packTask(queued, waiting)));
    ASSERT_TRUE(queues().zip->push(packTask(next, after)));
    ASSERT_TRUE(packing.waitForState(1));

    cancelJob(queued);
    cancelJob(big);
    const size_t reportsAtCancel = packing.all().size();
    ASSERT_TRUE(after.waitForState(6)) << "the queue goes on with the next job";

    EXPECT_EQ(packing.all().size(), reportsAtCancel) << "no report after the cancel";
    EXPECT_TRUE(waiting.all().empty());
    EXPECT_EQ(requests(*stack, "rpcQNUploadConfig"), 1) << "only the job that was not cancelled";
    EXPECT_TRUE(QFileInfo::exists(folderOf(big) + "/scene.max")) << "a cancelled job keeps its folder";
}

TEST_F(TransmitTasks, CancelDuringTheUploadEndsTheProgramAndNothingIsReportedOrCharged)
{
    UploadLog log;
    const transmit::UploadEntry job = makeJob();
    const QByteArray archive(64 << 20, 'x');
    TestFiles::writeFile(QString::fromStdString(job.zipPath), archive);
    std::atomic<bool> running { false };
    std::atomic<bool> cancelled { false };
    auto upload = uploadTask(job);
    // The canceller strikes at the upload program's first progress line.
    upload->progressCallback = [&, sink = log.sink()](const transmit::UploadEntry& entry) {
        sink(entry);
        if (entry.progress == 0 || running.exchange(true))
            return;
        UploadLog::waitUntil([&cancelled] { return cancelled.load(); });
    };
    ASSERT_TRUE(queues().upload->push(upload));
    ASSERT_TRUE(UploadLog::waitUntil([&running] { return running.load(); })) << log.last().errorMessage;
    cancelJob(job);
    const size_t reportsAtCancel = log.all().size();
    cancelled = true;
    ASSERT_TRUE(settled());

    EXPECT_EQ(log.all().size(), reportsAtCancel);
    EXPECT_EQ(log.states(), (std::vector<int> { 4 }));
    EXPECT_EQ(requests(*stack, "rpcQNUploadSucceedNotify"), 0) << "a cancelled upload is never reported";
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(job.zipPath)));
    const QString md5 = QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex();
    EXPECT_TRUE(stack->objectKeys(PipelineStack::kUploadBucket, "upload/10001/" + md5).isEmpty())
        << "the upload program was ended before it completed the object";
}

TEST_F(TransmitTasks, ACancelAfterPackingKeepsTheUploadFromStarting)
{
    UploadLog log;
    const transmit::UploadEntry job = makeJob();
    std::atomic<bool> packed { false };
    std::atomic<bool> cancelled { false };
    auto task = packTask(job, log);
    // The canceller strikes while the packed job reports state 3, right
    // before its hand-over.
    task->progressCallback = [&, sink = log.sink()](const transmit::UploadEntry& entry) {
        sink(entry);
        if (entry.state != 3)
            return;
        packed = true;
        UploadLog::waitUntil([&cancelled] { return cancelled.load(); });
    };
    ASSERT_TRUE(queues().zip->push(task));
    ASSERT_TRUE(UploadLog::waitUntil([&packed] { return packed.load(); }));
    cancelJob(job);
    const size_t reports = log.all().size();
    cancelled = true;
    ASSERT_TRUE(settled());

    EXPECT_EQ(log.all().size(), reports);
    EXPECT_EQ(log.states(), (std::vector<int> { 1, 3 }));
    EXPECT_EQ(requests(*stack, "rpcQNUploadConfig"), 0);
}

TEST_F(TransmitTasks, AnUploadHandedOverAfterItsJobWasCancelledNeverStarts)
{
    UploadLog packing, late;
    const transmit::UploadEntry job = makeJob(16 << 20);
    ASSERT_TRUE(queues().zip->push(packTask(job, packing)));
    ASSERT_TRUE(packing.waitForState(1));
    cancelJob(job);

    // The hand-over that lost the race with the canceller's second cancel.
    auto upload = uploadTask(job);
    upload->progressCallback = late.sink();
    ASSERT_TRUE(queues().upload->push(upload));

    ASSERT_TRUE(settled());
    EXPECT_TRUE(late.all().empty());
    EXPECT_EQ(requests(*stack, "rpcQNUploadConfig"), 0);
}

TEST_F(TransmitTasks, ResultAddressThatIsNotFoundFailsTheDownloadWithoutUnpacking)
{
    DownloadLog log;
    const QString saveDir = TestEnv::freshDir("save");
    ASSERT_TRUE(
        queues().download->push(downloadTask("task404", stack->storage().objectUrl("result/none.7z"), saveDir, log)));
    ASSERT_TRUE(log.waitForState(2));

    // Whatever the failed download hands on has run once both queues are through.
    ASSERT_TRUE(TestQueues::drained(queues().download) && TestQueues::drained(queues().unzip));
    EXPECT_EQ(log.states(), (std::vector<int> { 1, 2 }));
    const transmit::DownloadProgress failed = log.last();
    EXPECT_TRUE(startsWith(failed.errorMessage, kDownloadHint)) << failed.errorMessage;
    EXPECT_GT(failed.errorMessage.size(), kDownloadHint.size());
    EXPECT_EQ(failed.progress, 100);
    EXPECT_FALSE(Settings::instance()->taskIsDownloaded("task404"));
    EXPECT_TRUE(QDir(saveDir).isEmpty()) << "the failed download's own file went with it";
}

TEST_F(TransmitTasks, AStalePartFileOfTheSameResultIsGoneBeforeANewDownload)
{
    const QString saveDir = TestEnv::freshDir("save");
    const QString outside = TestEnv::freshDir("outside") + "/keep.txt";
    TestFiles::writeFile(outside, "not the client's");
    TestFiles::writeFile(saveDir + "/staleFile.vtl-part", "left by a killed download");
    ASSERT_TRUE(QFile::link(outside, saveDir + "/staleLink.vtl-part"));
    TestFiles::writeFile(saveDir + "/someoneElse.vtl-part", "no download of ours");
    // The result is missing, so the program itself never gets to its side file.
    for (const std::string taskId : { "staleFile", "staleLink" }) {
        DownloadLog log;
        ASSERT_TRUE(
            queues().download->push(downloadTask(taskId, stack->storage().objectUrl("result/none.7z"), saveDir, log)));
        ASSERT_TRUE(log.waitForState(2)) << taskId;
        EXPECT_FALSE(QFileInfo(saveDir + "/" + QString::fromStdString(taskId) + ".vtl-part").isSymLink()) << taskId;
        EXPECT_FALSE(QFileInfo::exists(saveDir + "/" + QString::fromStdString(taskId) + ".vtl-part")) << taskId;
    }
    EXPECT_TRUE(TestFiles::readFile(outside) == "not the client's");
    EXPECT_TRUE(QFileInfo::exists(saveDir + "/someoneElse.vtl-part"));
}

// Every unpack failure keeps the downloaded archive as it came: a refused,
// corrupt or oversized one as much as a good one that meets a name already
// taken in the result folder or a result folder that cannot be made. The
// result folder is the client's: a link or another user's folder that has
// its name is refused and left as it was, and nothing reaches where a link
// leads.
TEST_F(TransmitTasks, UnpackOutcomesByArchive)
{
    const QString work = TestEnv::freshDir("archives");
    QDir(work).mkpath("pictures/nested");
    const QByteArray picture = TestFiles::randomBytes(3000);
    const QByteArray second = TestFiles::randomBytes(5000);
    TestFiles::writeFile(work + "/pictures/Cam01.png", picture);
    TestFiles::writeFile(work + "/pictures/nested/Cam02.png", second);
    const QByteArray good = TestArchives::pack(work + "/pictures", {}, { "Cam01.png", "nested" });
    const QByteArray escape = TestArchives::archiveOf({ { "../outside.png", picture } }, work + "/deep/er");
    // One block per file: the small picture unpacks, the large one fails its CRC.
    TestFiles::writeFile(work + "/pictures/z_large.png", TestFiles::randomBytes(200000));
    const QByteArray crcFailure = TestArchives::corrupted(
        TestArchives::pack(work + "/pictures", { "-ms=off" }, { "Cam01.png", "z_large.png" }));

    // What already lies at the result folder's place.
    enum class Occupied {
        Nothing,
        FolderNamedLikeAPicture, // the result folder has a folder "Cam01.png"
        FileNamedLikeTheFolder, // a plain file has the result folder's name
        LinkNamedLikeTheFolder, // a link to a folder elsewhere has it
        OtherUsersFolder, // a folder of another user (nobody) has it; needs root
    };
    const QString elsewhere = TestEnv::freshDir("elsewhere");
    const struct
    {
        const char* taskId;
        QByteArray archive;
        bool resultDir;
        int finalState;
        const char* reason;
        Occupied occupied;
    } cases[] = {
        { "good12345678", good, true, 6, "", Occupied::Nothing },
        { "flat87654321", good, false, 6, "", Occupied::Nothing },
        { "corrupt00001", TestFiles::randomBytes(2000), true, 5, "", Occupied::Nothing },
        { "escape000001", escape, true, 5, "压缩包中的文件路径超出解压目录", Occupied::Nothing },
        { "crcfail00001", crcFailure, true, 5, "", Occupied::Nothing },
        { "crcflat00001", crcFailure, false, 5, "", Occupied::Nothing },
        // Lists as an 8 TiB file in an archive of a few kilobytes.
        { "toolarge0001", TestArchives::sparseTar(qint64(1) << 43), true, 5, "磁盘空间不足", Occupied::Nothing },
        { "conflict0001", good, true, 5, "文件类型冲突: Cam01.png", Occupied::FolderNamedLikeAPicture },
        { "blocked00001", good, true, 5, "创建目录失败", Occupied::FileNamedLikeTheFolder },
        { "linked000001", good, true, 5, "是一个链接", Occupied::LinkNamedLikeTheFolder },
        { "foreign00001", good, true, 5, "属于其他用户", Occupied::OtherUsersFolder },
    };
    for (const auto& c : cases) {
        if (c.occupied == Occupied::OtherUsersFolder && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.taskId);
        Settings::instance()->setAutoCreateResultDir(c.resultDir);
        const QString key = QStringLiteral("result/10001/%1.7z").arg(c.taskId);
        ASSERT_TRUE(stack->storage().putObject(key, c.archive));
        const QString saveDir = TestEnv::freshDir("save") + "/results";
        const QString resultDirName = "[Room-Cam01-" + QString(c.taskId).right(6) + "]";
        const QString target = c.resultDir ? saveDir + "/" + resultDirName : saveDir;
        QStringList left { c.taskId };
        if (c.occupied == Occupied::FolderNamedLikeAPicture)
            QDir().mkpath(target + "/Cam01.png");
        if (c.occupied == Occupied::FileNamedLikeTheFolder)
            TestFiles::writeFile(target, "the user's own file");
        if (c.occupied == Occupied::LinkNamedLikeTheFolder) {
            QDir().mkpath(saveDir);
            ASSERT_TRUE(QFile::link(elsewhere, target));
        }
        if (c.occupied == Occupied::OtherUsersFolder) {
            QDir().mkpath(target);
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0777), 0);
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        if (c.occupied != Occupied::Nothing)
            left << resultDirName;
        DownloadLog log;
        ASSERT_TRUE(queues().download->push(downloadTask(c.taskId, stack->storage().objectUrl(key), saveDir, log)));
        ASSERT_TRUE(log.waitForState(c.finalState)) << log.last().errorMessage;

        EXPECT_EQ(log.states(), (std::vector<int> { 1, 3, 4, c.finalState }));
        const transmit::DownloadProgress last = log.last();
        EXPECT_EQ(last.progress, 100);
        const QString archive = saveDir + "/" + c.taskId;
        QString recorded;
        if (c.finalState == 6) {
            EXPECT_EQ(TestFiles::readFile(target + "/Cam01.png"), picture);
            EXPECT_EQ(TestFiles::readFile(target + "/nested/Cam02.png"), second);
            EXPECT_FALSE(QFileInfo::exists(archive)) << "the archive goes after unpacking";
            EXPECT_TRUE(Settings::instance()->getDownloadRecord(c.taskId, recorded));
            EXPECT_EQ(recorded, target);
        } else {
            EXPECT_TRUE(startsWith(last.errorMessage, kUnpackHint)) << last.errorMessage;
            EXPECT_NE(last.errorMessage.find(c.reason), std::string::npos) << last.errorMessage;
            EXPECT_TRUE(TestFiles::readFile(archive) == c.archive) << "the archive stays as it was downloaded";
            EXPECT_FALSE(Settings::instance()->getDownloadRecord(c.taskId, recorded));
            EXPECT_FALSE(QFileInfo::exists(saveDir + "/outside.png"));
            EXPECT_FALSE(QFileInfo::exists(Filepath::dir(saveDir) + "/outside.png"));
            EXPECT_TRUE(picturesUnder(saveDir).isEmpty()) << "nothing was unpacked";
            left.sort();
            EXPECT_EQ(QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' '),
                left.join(' '))
                << "nothing but the archive and what was there is left";
            if (c.occupied == Occupied::FolderNamedLikeAPicture) {
                EXPECT_TRUE(QDir(target + "/Cam01.png").isEmpty());
            }
            if (c.occupied == Occupied::FileNamedLikeTheFolder) {
                EXPECT_TRUE(TestFiles::readFile(target) == "the user's own file");
            }
            if (c.occupied == Occupied::LinkNamedLikeTheFolder) {
                EXPECT_TRUE(QFileInfo(target).isSymLink());
            }
            if (c.occupied == Occupied::OtherUsersFolder) {
                EXPECT_TRUE(QDir(target).isEmpty());
            }
            EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing went where a link leads";
        }
    }
}

TEST_F(TransmitTasks, UnpackedFolderIsOpenedOnTheGuiThreadWhenAsked)
{
    const QString work = TestEnv::freshDir("open");
    TestFiles::writeFile(work + "/Cam01.png", TestFiles::randomBytes(100));
    ASSERT_TRUE(
        stack->storage().putObject("result/10001/open0000001.7z", TestArchives::pack(work, {}, { "Cam01.png" })));
    Settings::instance()->setAutoOpenDir(true);
    QStringList opened;
    bool onGuiThread = false;
    transmit::FolderOpener::setHandler([&](const QString& path) {
        opened << path;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    const QString saveDir = TestEnv::freshDir("save");
    DownloadLog log;
    ASSERT_TRUE(queues().download->push(
        downloadTask("open0000001", stack->storage().objectUrl("result/10001/open0000001.7z"), saveDir, log)));
    ASSERT_TRUE(log.waitForState(6));
    ASSERT_TRUE(DownloadLog::waitUntil([&opened] { return !opened.isEmpty(); }));
    transmit::FolderOpener::setHandler(nullptr);

    EXPECT_EQ(opened, QStringList({ saveDir + "/[Room-Cam01-000001]" }));
    EXPECT_TRUE(onGuiThread);
}

// Only letters, digits, "-" and "_": no separator, no hidden name, no
// extension that the desktop acts on (an autostart entry, a document's name).
TEST_F(TransmitTasks, TaskIdsThatAreNoPlainFileNameAreRefusedBeforeAnyDownload)
{
    ScriptedHttpServer server([](const ScriptedRequest&) { return ScriptedResponse { 200, {}, "data" }; });
    const QString saveDir = TestEnv::freshDir("save") + "/results";
    for (const char* id : { "../evil", "a/b", "..", "", "C:x", "a\\b", "evil2.desktop", "thesis.txt", ".profile", "a b",
             "tab\t1", "line\n1", "名字", "~home", "*" }) {
        SCOPED_TRACE(id);
        DownloadLog log;
        ASSERT_TRUE(queues().download->push(downloadTask(id, server.url("/result.7z"), saveDir, log)));
        ASSERT_TRUE(log.waitForState(2));
        EXPECT_EQ(log.states(), (std::vector<int> { 2 }));
        EXPECT_NE(log.last().errorMessage.find("任务ID不能用作文件名: " + std::string(id)), std::string::npos)
            << log.last().errorMessage;
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Filepath::dir(saveDir) + "/evil"));
    EXPECT_FALSE(QFileInfo::exists(saveDir)) << "no file, and no folder for one, was written";
}

// The archive is made new: a file, a link or a folder that has the task's
// name in the save folder is refused before anything is fetched, and stays
// as it was; a link is not followed.
TEST_F(TransmitTasks, TheArchiveNeverTakesThePlaceOfWhatAlreadyHasItsName)
{
    ScriptedHttpServer server([](const ScriptedRequest&) { return ScriptedResponse { 200, {}, "data" }; });
    const QString saveDir = TestEnv::freshDir("save");
    const QString outside = TestEnv::freshDir("outside") + "/target.txt";
    TestFiles::writeFile(outside, "what the link leads to");
    TestFiles::writeFile(saveDir + "/thesis", "the user's thesis");
    ASSERT_TRUE(QFile::link(outside, saveDir + "/linked"));
    ASSERT_TRUE(QFile::link(saveDir + "/nowhere", saveDir + "/dangling"));
    QDir(saveDir).mkpath("folder/inside");
    const QStringList before = QDir(saveDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    for (const char* id : { "thesis", "linked", "dangling", "folder" }) {
        SCOPED_TRACE(id);
        DownloadLog log;
        ASSERT_TRUE(queues().download->push(downloadTask(id, server.url("/result.7z"), saveDir, log)));
        ASSERT_TRUE(log.waitForState(2));
        EXPECT_EQ(log.states(), (std::vector<int> { 2 }));
        EXPECT_NE(log.last().errorMessage.find("文件已存在: " + (saveDir + "/" + id).toStdString()), std::string::npos)
            << log.last().errorMessage;
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(QDir(saveDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    EXPECT_TRUE(TestFiles::readFile(saveDir + "/thesis") == "the user's thesis");
    EXPECT_TRUE(TestFiles::readFile(outside) == "what the link leads to");
    EXPECT_TRUE(QFileInfo(saveDir + "/linked").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(saveDir + "/nowhere")) << "a dangling link is not followed either";
    EXPECT_TRUE(QDir(saveDir + "/folder/inside").exists());
}

// About eighty Chinese characters of scene name make "[name-camera-id]"
// longer than a file name may be; the name is shortened, the camera and the
// id stay, and the result unpacks. With "a" before them a cut by bytes would
// fall inside a character.
TEST_F(TransmitTasks, AResultFolderNameTooLongForAFileNameIsShortenedAndTheResultUnpacks)
{
    const QString work = TestEnv::freshDir("long");
    const QByteArray picture = TestFiles::randomBytes(2000);
    TestFiles::writeFile(work + "/Cam01.png", picture);
    const QString ke(QChar(0x5BA2)); // 客, three bytes
    const struct
    {
        const char* taskId;
        QString taskName;
        QString shown;
    } cases[] = {
        { "long0000001", ke.repeated(100), ke.repeated(80) },
        { "long0000002", "a" + ke.repeated(100), "a" + ke.repeated(79) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        const QString key = QStringLiteral("result/10001/%1.7z").arg(c.taskId);
        ASSERT_TRUE(stack->storage().putObject(key, TestArchives::pack(work, {}, { "Cam01.png" })));
        const QString saveDir = TestEnv::freshDir("save");
        DownloadLog log;
        auto task = downloadTask(c.taskId, stack->storage().objectUrl(key), saveDir, log);
        task->taskName = c.taskName.toStdString();
        ASSERT_TRUE(queues().download->push(task));
        ASSERT_TRUE(DownloadLog::waitUntil([&log] { return log.reached(5) || log.reached(6); }));
        ASSERT_EQ(log.last().state, 6) << log.last().errorMessage;

        QString folder;
        ASSERT_TRUE(Settings::instance()->getDownloadRecord(c.taskId, folder));
        const QString name = QFileInfo(folder).fileName();
        EXPECT_LE(QFile::encodeName(name).size(), 255);
        EXPECT_EQ(name, "[" + c.shown + "-Cam01-" + QString(c.taskId).right(6) + "]");
        EXPECT_EQ(TestFiles::readFile(folder + "/Cam01.png"), picture);
    }
}

TEST_F(TransmitTasks, ASecondDownloadWaitsUntilThePendingUnpackOfTheSameArchiveIsOver)
{
    const QString work = TestEnv::freshDir("twice");
    const QByteArray picture = TestFiles::randomBytes(4000);
    TestFiles::writeFile(work + "/Cam01.png", picture);
    ASSERT_TRUE(
        stack->storage().putObject("result/10001/twice000001.7z", TestArchives::pack(work, {}, { "Cam01.png" })));
    const QString url = stack->storage().objectUrl("result/10001/twice000001.7z");
    const QString saveDir = TestEnv::freshDir("save");
    // The unpack waits long in its queue, so the second request comes while
    // the first archive is still to be unpacked.
    static TaskQueue* slowUnzip = TestQueues::slowQueue(std::chrono::milliseconds(1500));

    DownloadLog log;
    ASSERT_TRUE(queues().download->push(downloadTask("twice000001", url, saveDir, log, slowUnzip)));
    ASSERT_TRUE(log.waitForState(3));
    // The download queue refuses the id until the first task has left it.
    ASSERT_TRUE(DownloadLog::waitUntil(
        [&] { return queues().download->push(downloadTask("twice000001", url, saveDir, log, slowUnzip)); }));
    ASSERT_TRUE(DownloadLog::waitUntil(
        [&log] {
            const std::vector<int> states = log.states();
            return std::count(states.begin(), states.end(), 6) == 2;
        }))
        << log.last().errorMessage;

    EXPECT_EQ(log.states(), (std::vector<int> { 1, 3, 4, 6, 1, 3, 4, 6 }));
    EXPECT_EQ(TestFiles::readFile(saveDir + "/[Room-Cam01-000001]/Cam01.png"), picture);
}

// On a network share mounted without uid=, on NFS with squashed owners or on
// a USB disk mounted for another user, every folder shows one fixed owner,
// the save folder's and those the client makes there too. The result
// folder is taken there, made new or found from an earlier download; one
// that shows another owner than the client's own folders there is still
// refused and left as it was.
TEST_F(TransmitTasks, ResultsUnpackWhereTheFileSystemShowsOneOwnerForEverything)
{
    const QString work = TestEnv::freshDir("one_owner");
    const QByteArray picture = TestFiles::randomBytes(3000);
    TestFiles::writeFile(work + "/Cam01.png", picture);
    const QByteArray archive = TestArchives::pack(work, {}, { "Cam01.png" });
    constexpr uid_t kShown = 4242;
    const struct
    {
        const char* taskId;
        bool foundThere;
        uid_t foundOwner; // shown for the folder found there
        int finalState;
    } cases[] = {
        { "oneowner0001", false, kShown, 6 },
        { "oneowner0002", true, kShown, 6 },
        { "oneowner0003", true, 4343, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        const QString key = QStringLiteral("result/10001/%1.7z").arg(c.taskId);
        ASSERT_TRUE(stack->storage().putObject(key, archive));
        const QString saveDir = TestEnv::freshDir("save");
        const QString target = saveDir + "/[Room-Cam01-" + QString(c.taskId).right(6) + "]";
        struct stat found
        {
        };
        if (c.foundThere) {
            ASSERT_TRUE(QDir().mkdir(target));
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &found), 0);
        }
        HeldFolder::setOwnerLookup([&](const struct stat& status) {
            return c.foundThere && status.st_ino == found.st_ino && status.st_dev == found.st_dev ? c.foundOwner
                                                                                                  : kShown;
        });
        const auto lookupGone = qScopeGuard([] { HeldFolder::setOwnerLookup({}); });
        DownloadLog log;
        ASSERT_TRUE(queues().download->push(downloadTask(c.taskId, stack->storage().objectUrl(key), saveDir, log)));
        ASSERT_TRUE(log.waitForState(c.finalState)) << log.last().errorMessage;

        if (c.finalState == 6) {
            EXPECT_EQ(TestFiles::readFile(target + "/Cam01.png"), picture);
        } else {
            EXPECT_NE(log.last().errorMessage.find("属于其他用户"), std::string::npos) << log.last().errorMessage;
            EXPECT_TRUE(QDir(target).isEmpty());
        }
        QStringList expected { QFileInfo(target).fileName() };
        if (c.finalState != 6)
            expected << c.taskId; // the archive stays
        expected.sort();
        // What a result folder found there gave its place to goes just after
        // the result is reported.
        const auto entries = [&saveDir] {
            return QDir(saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ');
        };
        EXPECT_TRUE(TestEnv::waitUntil([&] { return entries() == expected.join(' '); }))
            << entries().toStdString() << ": no unpacking folder is left behind";
    }
}

namespace {

// Runs a shell script as another user (nobody); its arguments follow.
void startAsNobody(QProcess& process, const QString& script, const QStringList& arguments)
{
    const QStringList nobody = TestEnv::asUser();
    process.start(nobody.first(), nobody.mid(1) + QStringList { "sh", "-c", script, "sh" } + arguments);
}

// Every file below folder, not following links.
QList<QByteArray> filesBelow(const QString& folder)
{
    QList<QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            contents << TestFiles::readFile(it.filePath());
    }
    return contents;
}

} // namespace

// In a save folder that every user may write to (mode 1777, as /tmp),
// another user (nobody) plants links and folders under the names that the
// unpacking of the next ids used to take, and his own files under the
// archive's and the side file's names. While the results come in he keeps
// planting and copies whatever he can read outside the result folders; the
// unpacking waits at each file until he has been through the folder twice.
// The results are the real ones, nothing of his is used or removed, nothing
// reaches the user's own folder, he never reads the archive or a result
// before it is in its folder, and a download that meets his files fails
// with a plain message.
TEST_F(TransmitTasks, AnotherUserOfASharedSaveFolderCannotReadReplaceOrRedirectAResult)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    const QString shared = TestEnv::freshDir("shared_save");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString mine = TestEnv::freshDir("mine");
    TestFiles::writeFile(mine + "/Cam01.png", "the user's own picture");
    const QString loot = TestEnv::freshDir("loot");
    ASSERT_EQ(::chown(QFile::encodeName(loot).constData(), 65534, 65534), 0);

    const QString work = TestEnv::freshDir("shared_result");
    const QByteArray picture = TestFiles::randomBytes(300000);
    const QByteArray second = TestFiles::randomBytes(200000);
    TestFiles::writeFile(work + "/Cam01.png", picture);
    TestFiles::writeFile(work + "/nested/Cam02.png", second);
    const QByteArray archive = TestArchives::pack(work, {}, { "Cam01.png", "nested" });
    const QStringList ids { "sharedlink01", "sharedfold01", "sharedpart01", "sharedname01", "sharedfree01" };
    for (const QString& id : ids)
        ASSERT_TRUE(stack->storage().putObject("result/10001/" + id + ".7z", archive));

    QProcess planting;
    startAsNobody(planting,
        "cd \"$1\" && ln -s \"$2\" .sharedlink01.unpacking && ln -s \"$2\" .sharedlink01.unpacking.replaced"
        " && mkdir -m 777 .sharedfold01.unpacking .sharedfold01.unpacking.replaced"
        " && echo his > sharedpart01.vtl-part && echo his > sharedname01",
        { shared, mine });
    ASSERT_TRUE(planting.waitForFinished(30000) && planting.exitCode() == 0)
        << planting.readAllStandardError().constData();
    const QStringList planted
        = QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    ASSERT_EQ(planted.size(), 6);

    // Result folders ("[...]") hold what the user has and are open as the
    // user's files are; everything else is fair game.
    QProcess planter;
    startAsNobody(planter,
        "save=$1 mine=$2 loot=$3 n=0\n"
        "while [ ! -e \"$loot/stop\" ]; do\n"
        "  for e in \"$save\"/.??* \"$save\"/*; do\n"
        "    case \"$e\" in *\"[\"*) continue ;; esac\n"
        "    case \"$e\" in *unpacking*[!d]) ln -s \"$mine\" \"$e.replaced\"; mkdir -m 777 \"$e/unpacked\" ;; esac\n"
        "    [ -r \"$e\" ] && cp -r \"$e\" \"$loot/$n-${e##*/}\"\n"
        "  done 2>/dev/null\n"
        "  for id in sharedlink01 sharedfold01 sharedfree01; do ln -s \"$mine\" \"$save/.$id.unpacking\"; done "
        "2>/dev/null\n"
        "  n=$((n+1)); echo $n > \"$loot/passes.new\" && mv \"$loot/passes.new\" \"$loot/passes\"\n"
        "done\n",
        { shared, mine, loot });
    ASSERT_TRUE(planter.waitForStarted());
    const auto passes = [&loot] { return TestFiles::readFile(loot + "/passes").trimmed().toInt(); };
    StagedTree::setMoveHook([&](const QString&) {
        const int seen = passes();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (passes() < seen + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });

    std::map<QString, DownloadLog> logs;
    std::mutex modesMutex;
    QStringList archiveModes;
    for (const QString& id : ids) {
        auto task = downloadTask(
            id.toStdString(), stack->storage().objectUrl("result/10001/" + id + ".7z"), shared, logs[id]);
        task->progressCallback
            = [&, archivePath = task->zipPath, sink = logs[id].sink()](const transmit::DownloadProgress& report) {
                  struct stat info
                  {
                  };
                  if (report.state == 3 && ::lstat(archivePath.c_str(), &info) == 0) {
                      std::lock_guard<std::mutex> lock(modesMutex);
                      archiveModes << QString::number(info.st_mode & 0777, 8);
                  }
                  sink(report);
              };
        ASSERT_TRUE(queues().download->push(task));
    }
    const std::map<QString, int> finalStates { { "sharedlink01", 6 }, { "sharedfold01", 6 }, { "sharedpart01", 2 },
        { "sharedname01", 2 }, { "sharedfree01", 6 } };
    for (const auto& [id, state] : finalStates)
        EXPECT_TRUE(logs[id].waitForState(state, 120000)) << id.toStdString() << " " << logs[id].last().errorMessage;
    EXPECT_TRUE(TestQueues::drained(queues().download) && TestQueues::drained(queues().unzip));
    TestFiles::writeFile(loot + "/stop", "");
    EXPECT_TRUE(planter.waitForFinished(30000));

    for (const auto& [id, state] : finalStates) {
        SCOPED_TRACE(id.toStdString());
        if (state != 6)
            continue;
        const QString target = shared + "/[Room-Cam01-" + id.right(6) + "]";
        EXPECT_EQ(TestFiles::readFile(target + "/Cam01.png"), picture);
        EXPECT_EQ(TestFiles::readFile(target + "/nested/Cam02.png"), second);
        EXPECT_FALSE(QFileInfo::exists(shared + "/" + id));
    }
    EXPECT_EQ(archiveModes.join(' ').toStdString(), "600 600 600") << "the archive is the user's alone";
    const std::string sideRefusal = logs["sharedpart01"].last().errorMessage;
    EXPECT_NE(
        sideRefusal.find("文件已存在且属于其他用户, 不能覆盖: " + (shared + "/sharedpart01.vtl-part").toStdString()),
        std::string::npos)
        << sideRefusal;
    EXPECT_EQ(sideRefusal.find("Operation not permitted"), std::string::npos) << sideRefusal;
    EXPECT_NE(logs["sharedname01"].last().errorMessage.find("文件已存在: "), std::string::npos)
        << logs["sharedname01"].last().errorMessage;

    EXPECT_EQ(
        QDir(mine).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { "Cam01.png" });
    EXPECT_TRUE(TestFiles::readFile(mine + "/Cam01.png") == "the user's own picture");
    const QStringList after
        = QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : planted) {
        SCOPED_TRACE(name.toStdString());
        const QString path = shared + "/" + name;
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << "what he planted stays";
        EXPECT_EQ(info.st_uid, 65534u);
        if (S_ISLNK(info.st_mode)) {
            EXPECT_EQ(QFileInfo(path).symLinkTarget(), mine);
        } else if (S_ISDIR(info.st_mode)) {
            EXPECT_TRUE(filesBelow(path).isEmpty()) << "nothing was unpacked into his folder";
        } else {
            EXPECT_TRUE(TestFiles::readFile(path) == "his\n");
        }
    }
    for (const QString& name : after) {
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(shared + "/" + name).constData(), &info), 0);
        EXPECT_FALSE(info.st_uid == geteuid() && S_ISDIR(info.st_mode) && name.startsWith('.'))
            << "an unpacking folder is left: " << name.toStdString();
    }
    int leaks = 0;
    for (const QByteArray& content : filesBelow(loot)) {
        if (!content.isEmpty()
            && (archive.startsWith(content) || picture.startsWith(content) || second.startsWith(content)))
            ++leaks;
    }
    EXPECT_EQ(leaks, 0) << "he read the archive or a result before it was in its folder";
    EXPECT_GE(passes(), 2);
}

// A download of a task replaces or removes only the archive the client
// recorded for it. In a save folder whose entries every user may rename
// (mode 0777, no sticky bit) another user (nobody) gives a file of the
// user's the archive's name while a record of that path exists: after an
// archive that did not unpack, or while the download that will fail runs.
// The user's file stays with its content and the download fails plainly. A
// record of an earlier client, which kept only the path, proves nothing;
// the client's own leftover is still replaced.
TEST_F(TransmitTasks, OnlyTheArchiveTheClientRecordedIsReplacedOrRemoved)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    const QString work = TestEnv::freshDir("recorded");
    const QByteArray picture = TestFiles::randomBytes(3000);
    TestFiles::writeFile(work + "/Cam01.png", picture);
    ASSERT_TRUE(stack->storage().putObject("result/10001/recorded.7z", TestArchives::pack(work, {}, { "Cam01.png" })));
    ASSERT_TRUE(stack->storage().putObject("result/10001/corrupt.7z", TestFiles::randomBytes(2000)));
    const QString goodUrl = stack->storage().objectUrl("result/10001/recorded.7z");
    const QByteArray thesis = "the user's thesis";

    // Where the record of the archive's path comes from, and when nobody
    // renames the user's file to the archive's name.
    enum class Before {
        OwnLeftover, // an archive that did not unpack; nobody does nothing
        // The client ended after the download program gave its side file the
        // archive's name, before the client heard of it: the record still
        // names the file it made first, and the side file as the second.
        RenamedByAProgramOfAnEndedClient,
        RenamedOverLeftover, // nobody renames the file over that archive
        RenamedDuringAFailedDownload, // while the download runs, which then fails
        EarlierClientsRecord, // a record of the path alone, over the user's file
    };
    const struct
    {
        const char* taskId;
        Before before;
        std::vector<int> states; // of the last download
        const char* message; // followed by the archive's path; empty: the network's failure
    } cases[] = {
        { "ownleft00001", Before::OwnLeftover, { 1, 3, 4, 6 }, "" },
        { "sidefile0001", Before::RenamedByAProgramOfAnEndedClient, { 1, 3, 4, 6 }, "" },
        { "renamed00001", Before::RenamedOverLeftover, { 2 }, "文件已存在: " },
        { "duringfail01", Before::RenamedDuringAFailedDownload, { 1, 2 }, "" },
        { "earlier00001", Before::EarlierClientsRecord, { 2 }, "文件已存在: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        const QString saveDir = TestEnv::freshDir("save");
        ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), 0777), 0);
        const QString mine = saveDir + "/thesis.txt";
        TestFiles::writeFile(mine, thesis);
        const QString archive = saveDir + "/" + c.taskId;
        const auto renameMine = [&] {
            QProcess mover;
            startAsNobody(mover, "mv -f \"$1\" \"$2\"", { mine, archive });
            return mover.waitForFinished(30000) && mover.exitCode() == 0 && !QFileInfo::exists(mine);
        };

        const bool leftover = c.before == Before::OwnLeftover || c.before == Before::RenamedByAProgramOfAnEndedClient;
        if (leftover || c.before == Before::RenamedOverLeftover) {
            DownloadLog first;
            ASSERT_TRUE(queues().download->push(
                downloadTask(c.taskId, stack->storage().objectUrl("result/10001/corrupt.7z"), saveDir, first)));
            ASSERT_TRUE(first.waitForState(5)) << first.last().errorMessage;
            ASSERT_TRUE(TestQueues::drained(queues().unzip));
            ASSERT_TRUE(QFileInfo(archive).isFile()) << "the archive that did not unpack stays";
        }
        if (c.before == Before::RenamedOverLeftover) {
            ASSERT_TRUE(renameMine());
        }
        if (c.before == Before::RenamedByAProgramOfAnEndedClient) {
            QString path;
            QString written;
            ASSERT_TRUE(Settings::instance()->getResultArchive(c.taskId, path, written));
            FileIdentity made;
            ASSERT_TRUE(FileIdentity::parse(written.toStdString(), made));
            made.inode += 1000003;
            ASSERT_TRUE(Settings::instance()->addResultArchive(
                c.taskId, archive, QString::fromStdString(made.text()) + ";" + written));
        }
        if (c.before == Before::EarlierClientsRecord) {
            ASSERT_TRUE(Settings::instance()->addResultArchive(c.taskId, archive, QString()));
            ASSERT_TRUE(QFile::rename(mine, archive));
        }

        DownloadLog log;
        std::atomic<bool> renamed { false };
        ScriptedHttpServer failing([&](const ScriptedRequest&) {
            if (!renamed.exchange(true)) {
                EXPECT_TRUE(renameMine());
            }
            return ScriptedResponse { 404, {}, "gone" };
        });
        const QString url = c.before == Before::RenamedDuringAFailedDownload ? failing.url("/result.7z") : goodUrl;
        ASSERT_TRUE(queues().download->push(downloadTask(c.taskId, url, saveDir, log)));
        ASSERT_TRUE(DownloadLog::waitUntil(
            [&log] {
                const std::vector<int> states = log.states();
                return !states.empty() && (states.back() == 2 || states.back() == 5 || states.back() == 6);
            }));
        ASSERT_TRUE(TestQueues::drained(queues().download) && TestQueues::drained(queues().unzip));

        EXPECT_EQ(log.states(), c.states) << log.last().errorMessage;
        if (leftover) {
            EXPECT_EQ(
                TestFiles::readFile(saveDir + "/[Room-Cam01-" + QString(c.taskId).right(6) + "]/Cam01.png"), picture);
            EXPECT_FALSE(QFileInfo::exists(archive));
            EXPECT_TRUE(TestFiles::readFile(mine) == thesis);
            continue;
        }
        const std::string failure = log.last().errorMessage;
        if (*c.message) {
            EXPECT_NE(failure.find(c.message + archive.toStdString()), std::string::npos) << failure;
        } else {
            EXPECT_TRUE(startsWith(failure, kDownloadHint) && failure.size() > kDownloadHint.size()) << failure;
        }
        EXPECT_TRUE(TestFiles::readFile(archive) == thesis) << "the user's file stays as it was";
        EXPECT_TRUE(picturesUnder(saveDir).isEmpty());
    }
}
