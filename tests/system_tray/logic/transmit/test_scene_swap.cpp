// A local peer hands over a scene through a link to a genuine "vantrel_"
// folder and re-points the link at a decoy folder once it has its reply, or
// later while the job packs, uploads or is about to delete its folder. The
// client packs, uploads and deletes the genuine folder it checked, and never
// touches the decoy. Real archiver, upload program, s3rver and the
// render service stand-in; the peer is the plug-in stand-in.
#include "pipeline_driver.h"
#include "pipeline_stack.h"
#include "report_log.h"
#include "request_recorder.h"
#include "settings.h"
#include "task_queue.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

using UploadLog = ReportLog<transmit::UploadEntry>;

// Re-points the link in one step, as a peer would.
void pointLink(const QString& link, const QString& target)
{
    const QString fresh = link + ".new";
    QFile::remove(fresh);
    QFile::link(target, fresh);
    ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData());
}

// Holds its queue until opened: the job queued behind it waits meanwhile.
class Gate : public TaskQueue::Task
{
public:
    std::string getTaskId() const override { return "gate"; }
    void exec() override
    {
        UploadLog::waitUntil([this] { return open.load(); });
    }
    void kill() override { open = true; }

    std::atomic<bool> open { false };
};

// Names of the files below a folder, for messages.
std::string namesIn(const QString& folder)
{
    return QStringList(TestArchives::treeOf(folder).keys()).join(", ").toStdString();
}

QByteArray command2(const QString& maxName, const QString& tempDir)
{
    const QJsonObject request { { "cmd", 2 }, { "max_name", QString(maxName.toUtf8().toBase64()) },
        { "temp_dir", QString(tempDir.toUtf8().toBase64()) },
        { "renderer_config", QString(QByteArray(R"({"Cameras":[{"Name":"Cam01"}]})").toBase64()) } };
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

} // namespace

class SceneSwap : public ::testing::Test
{
protected:
    // The state whose report re-points the link (on the worker, before the
    // step that follows it); 0: the test re-points it once the peer has its
    // reply, while the job still waits in the pack queue.
    void swapAndFollow(int swapAt);

    PipelineStack stack;
    std::atomic<int> swapAt { 0 };
    std::atomic<bool> swapped { false };
    QString link, decoy;
    std::atomic<UploadLog*> log { nullptr };
};

void SceneSwap::swapAndFollow(int state)
{
    stack.service().recorder().clear();
    UploadLog uploads;
    log = &uploads;
    swapped = false;
    swapAt = state;

    const QString genuine = QDir(TestEnv::freshDir("scenes")).canonicalPath() + "/vantrel_20261214230000";
    const QByteArray scene = TestFiles::randomBytes(200000);
    TestFiles::writeFile(genuine + "/room.max", scene);
    TestFiles::writeFile(genuine + "/maps/wood.jpg", TestFiles::randomBytes(5000));
    decoy = QDir(TestEnv::freshDir("decoys")).canonicalPath() + "/vantrel_20261214230001";
    TestFiles::writeFile(decoy + "/room.max", "not the scene");
    TestFiles::writeFile(decoy + "/secret.txt", "stays home");
    const QMap<QString, QByteArray> decoyTree = TestArchives::treeOf(decoy);
    link = TestEnv::freshDir("peer") + "/vantrel_link";
    ASSERT_TRUE(QFile::link(genuine, link));

    const TestQueues& queues = TestQueues::shared();
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(queues.zip->push(gate));
    QProcess peer;
    peer.start(TestEnv::binDir() + "/max_plugin_standin", { "raw", QString::fromUtf8(command2("room.max", link)) });
    const bool replied = UploadLog::waitUntil([&peer] { return peer.state() == QProcess::NotRunning; });
    if (state == 0) {
        pointLink(link, decoy);
        swapped = true;
    }
    gate->open = true;
    ASSERT_TRUE(replied);
    EXPECT_TRUE(peer.readAllStandardOutput().contains("\"ok\": true"));

    ASSERT_TRUE(UploadLog::waitUntil(
        [&uploads] { return uploads.reached(2) || uploads.reached(5) || uploads.reached(6); }, 90000));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(uploads.states(), (std::vector<int> { 1, 3, 4, 6 })) << uploads.last().errorMessage;
    const QList<QJsonObject> configs = stack.service().recorder().entriesFor("rpcQNUploadConfig");
    if (configs.size() == 1) {
        const QString key = configs.first().value("fields").toObject().value("resourceKey").toString();
        const auto stored = stack.storage().request(
            "GET", stack.storage().endpoint() + "/" + PipelineStack::kUploadBucket + "/" + key);
        ASSERT_EQ(stored.status, 200);
        const QMap<QString, QByteArray> archived = TestArchives::unpackedTree(stored.body);
        EXPECT_TRUE(archived.value("room.max") == scene) << "the genuine scene was uploaded, not the decoy's";
        EXPECT_FALSE(archived.contains("secret.txt"));
    } else {
        ADD_FAILURE() << "no upload configuration was asked for";
    }
    EXPECT_TRUE(UploadLog::waitUntil([&genuine] { return !QFileInfo::exists(genuine); }))
        << "the genuine scene copy goes";
    EXPECT_TRUE(TestArchives::treeOf(decoy) == decoyTree)
        << "the decoy is neither packed into nor deleted: " << namesIn(decoy);
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), decoy.toStdString()) << "the peer's link stays";
    log = nullptr;
}

TEST_F(SceneSwap, TheFolderThatWasCheckedIsTheOneTakenWhateverTheLinkLeadsToLater)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    QString error;
    ASSERT_TRUE(stack.start(error)) << error.toStdString();
    Settings::instance()->setAutoOpenDir(false);
    const TestQueues& queues = TestQueues::shared();
    PipelineDriver driver({ queues.zip, queues.upload, queues.download, queues.unzip }, TestEnv::freshDir("results"),
        { [this](const transmit::UploadEntry& entry) {
             if (entry.state == swapAt && !swapped.exchange(true))
                 pointLink(link, decoy);
             if (UploadLog* current = log.load())
                 current->sink()(entry);
         },
            nullptr, nullptr, nullptr });
    driver.connectToService();

    const struct
    {
        const char* name;
        int swapAt;
    } cases[] = {
        { "right after the reply", 0 },
        { "when packing starts", 1 },
        { "before the upload", 4 },
        { "before the folder is deleted", 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swapAndFollow(c.swapAt);
    }
    stack.stop();
}
