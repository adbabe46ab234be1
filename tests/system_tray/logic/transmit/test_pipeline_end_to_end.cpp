#include "filepath.h"
#include "pipeline_driver.h"
#include "pipeline_stack.h"
#include "protocol.pb.h"
#include "report_log.h"
#include "request_recorder.h"
#include "settings.h"
#include "small_disk.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The plug-in stand-in hands over a scene (command 2); the real archiver packs
// it, the real upload program stores it in s3rver, the stand-in takes the
// report, renders the task and stores its result; the polled snapshot shows
// the task finished, the real download program fetches the result and the
// archiver unpacks it into the result folder, which the settings store records.
namespace {

// Submits a scene through the plug-in stand-in and follows it to its result,
// unpacked into a result folder in saveDir.
void sceneComesBackAsItsResult(const QString& saveDir)
{
    PipelineStack stack;
    QString error;
    ASSERT_TRUE(stack.start(error)) << error.toStdString();
    Settings::instance()->setAutoOpenDir(false);

    ReportLog<transmit::UploadEntry> uploads;
    ReportLog<transmit::DownloadProgress> downloads;
    ReportLog<TaskEntry> tasks;
    const TestQueues& queues = TestQueues::shared();
    PipelineDriver driver({ queues.zip, queues.upload, queues.download, queues.unzip }, saveDir,
        { uploads.sink(), downloads.sink(), tasks.sink(), nullptr });
    driver.connectToService();

    const QString scene = TestEnv::freshDir("scene");
    const QByteArray sceneBytes = TestFiles::randomBytes(300000);
    TestFiles::writeFile(scene + "/room.max", sceneBytes);
    QDir(scene).mkpath("maps");
    TestFiles::writeFile(scene + "/maps/wood.jpg", TestFiles::randomBytes(20000));

    QProcess plugin;
    plugin.start(TestEnv::binDir() + "/max_plugin_standin", { "submit", scene, "room.max", "Cam01" });
    ASSERT_TRUE(ReportLog<TaskEntry>::waitUntil(
        [&plugin] { return plugin.state() == QProcess::NotRunning; }, TestEnv::kProgramDeadlineMs));
    EXPECT_EQ(plugin.exitCode(), 0);
    EXPECT_TRUE(plugin.readAllStandardOutput().contains("\"ok\": true"));
    const QString tempDir
        = QRegularExpression("temp_dir: (.*)\n").match(QString::fromUtf8(plugin.readAllStandardError())).captured(1);
    ASSERT_FALSE(tempDir.isEmpty());

    ASSERT_TRUE(downloads.waitForState(6, 90000))
        << "upload: " << uploads.last().state << " " << uploads.last().errorMessage
        << " download: " << downloads.last().state << " " << downloads.last().errorMessage;

    // Packed, uploaded and reported; the scene copy is gone.
    EXPECT_EQ(uploads.states(), (std::vector<int> { 1, 3, 4, 6 }));
    EXPECT_TRUE(ReportLog<TaskEntry>::waitUntil([&tempDir] { return !QFileInfo::exists(tempDir); }));
    const QList<QJsonObject> configs = stack.service().recorder().entriesFor("rpcQNUploadConfig");
    ASSERT_EQ(configs.size(), 1);
    const QString resourceKey = configs.first().value("fields").toObject().value("resourceKey").toString();
    const auto stored = stack.storage().request(
        "GET", stack.storage().endpoint() + "/" + PipelineStack::kUploadBucket + "/" + resourceKey);
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(TestArchives::unpackedTree(stored.body).value("room.max"), sceneBytes) << "the uploaded archive holds the scene";
    EXPECT_EQ(stack.service().recorder().entriesFor("rpcQNUploadSucceedNotify").size(), 1);

    // The task went through the snapshot to its finished state.
    const TaskEntry finished = tasks.last();
    EXPECT_EQ(finished.taskName, "room");
    EXPECT_EQ(finished.state, protocol::TaskState_ResultUploadSucceed);

    // Downloaded and unpacked into the task's result folder, as the service
    // stored the result, and recorded.
    EXPECT_EQ(downloads.states(), (std::vector<int> { 1, 3, 4, 6 }));
    QString resultFolder;
    ASSERT_TRUE(Settings::instance()->getDownloadRecord(QString::fromStdString(finished.taskId), resultFolder));
    EXPECT_EQ(Filepath::dir(resultFolder), saveDir);
    EXPECT_TRUE(QFileInfo(resultFolder).fileName().startsWith("[room-"));
    const auto result = stack.storage().readObject(QString::fromStdString(finished.resultUrl).section('/', 4, -1));
    ASSERT_TRUE(result.has_value());
    const QMap<QString, QByteArray> pictures = TestArchives::treeOf(resultFolder);
    EXPECT_FALSE(pictures.isEmpty());
    EXPECT_EQ(pictures, TestArchives::unpackedTree(*result));
    for (const QByteArray& picture : pictures)
        EXPECT_TRUE(picture.startsWith("\x89PNG"));
    EXPECT_FALSE(QFileInfo::exists(saveDir + "/" + QString::fromStdString(finished.taskId)));
}

} // namespace

TEST(PipelineEndToEnd, ASceneFromThePluginComesBackAsItsRenderedResult)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    sceneComesBackAsItsResult(TestEnv::freshDir("results"));
}

// The save folder on an NTFS disk mounted through ntfs-3g for another user
// (uid= and gid= of nobody, umask=000), as a disk mounted by someone else or
// a share mounted by root looks: every file shows nobody as its owner, and
// the archiver, run as an ordinary user runs it, cannot set the mode of the
// files it writes there. The stand-in's own result still arrives whole.
TEST(PipelineEndToEnd, AResultArrivesOnAnNtfsDiskMountedForAnotherUser)
{
    QString why;
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ntfs(64 << 20, 65534, 65534, why);
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    TestEnv::useAppDirOfAnOrdinaryUser(TestEnv::freshDir("app"));
    const QString saveDir = disk->folder + "/results";
    ASSERT_TRUE(QDir().mkdir(saveDir));
    ASSERT_EQ(QFileInfo(saveDir).ownerId(), 65534u);
    sceneComesBackAsItsResult(saveDir);
}
