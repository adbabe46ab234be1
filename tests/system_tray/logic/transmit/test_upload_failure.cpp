#include "filepath.h"
#include "pipeline_stack.h"
#include "report_log.h"
#include "request_recorder.h"
#include "scene_dir_guard.h"
#include "task_queue.h"
#include "task_zip.h"
#include "test_env.h"
#include "test_files.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// A loopback port that nothing listens on.
int closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number must be read before close(), because a
    // server that is not listening reports port 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// The service hands out storage that cannot be reached: every try of the
// upload program fails, and the job fails with the upload hint and the
// program's text, unreported, with the user's scene copy in place.
TEST(UploadFailure, UploadThatFailsEveryTryLeavesTheSceneAndIsNeverReported)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    PipelineStack stack;
    QString error;
    const QString deadStorage = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    ASSERT_TRUE(stack.start(error, [&deadStorage](render_standin::StandinConfig& config) {
        config.storage.endpoint = deadStorage;
    })) << error.toStdString();

    const QString folder = QDir(TestEnv::freshDir("vantrel_job")).canonicalPath();
    const QByteArray scene = TestFiles::randomBytes(5000);
    TestFiles::writeFile(folder + "/scene.max", scene);
    transmit::UploadEntry job;
    job.id = Utils::createUuid().toStdString();
    job.maxName = "scene.max";
    job.zipPath = (folder + "/" + QString::fromStdString(job.id) + ".zip").toStdString();
    job.sourceDir = (folder + "/*").toStdString();
    ReportLog<transmit::UploadEntry> log;
    auto task = std::make_shared<TaskZip>(job);
    QString reason;
    task->sceneFolder = SceneDirGuard::open(folder, "scene.max", reason);
    ASSERT_TRUE(task->sceneFolder) << reason.toStdString();
    task->progressCallback = log.sink();
    task->uploadQueue = TestQueues::shared().upload;
    // The folder guard, callback and upload queue are set before the push, since the queue may run
    // the task from then on.
    ASSERT_TRUE(TestQueues::shared().zip->push(task));
    ASSERT_TRUE(log.waitForState(5, 60000));

    // The whole sequence is compared, so a missing, extra or reordered state fails the test.
    EXPECT_EQ(log.states(), (std::vector<int> { 1, 3, 4, 5 }));
    const transmit::UploadEntry failed = log.last();
    const std::string hint = "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】，重启电脑上传；\n"
                             "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间再做上传；\n"
                             "3、建议关闭翻墙软件上传；\n4、可直接联系客服协助处理；\n\n错误代码：\n";
    // This checks the prefix only; a message shorter than the hint compares unequal.
    EXPECT_EQ(failed.errorMessage.compare(0, hint.size(), hint), 0) << failed.errorMessage;
    EXPECT_GT(failed.errorMessage.size(), hint.size()) << "the upload program's text follows the hint";
    EXPECT_EQ(failed.progress, 100);
    EXPECT_EQ(failed.speed, "");
    EXPECT_TRUE(stack.service().recorder().entriesFor("rpcQNUploadSucceedNotify").isEmpty());
    EXPECT_EQ(TestFiles::readFile(folder + "/scene.max"), scene);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(job.zipPath)));
}
