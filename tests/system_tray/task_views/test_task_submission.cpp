// How a plug-in scene and a model file become pack-and-upload jobs.
#include "filepath.h"
#include "platform/private_folder.h"
#include "task_submission.h"
#include "test_env.h"
#include "test_files.h"
#include "zipper.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds jobs from a scene folder or a model file and compares their fields with files of known
// size, then lets Zipper pack some of them and lists the archives with 7zz. A job's id names its
// archive, so the expected paths are put together from the id that came back. The pattern
// describes such an id: 32 lower-case hexadecimal digits. The archive tests need 7zz to be found
// by name, and the one with another user's folder runs only as root.
const QRegularExpression kId("^[0-9a-f]{32}$");

// Reads the archiver's detailed listing, where each entry has a "Path = " line, and sorts the
// names so that the archive's own order does not matter. The archive itself is listed on such a
// line too and is dropped by its file name. If 7zz does not start, the list is empty and a
// comparison with expected names fails.
QStringList archiveEntries(const QString& archive)
{
    QProcess lister;
    lister.start("7zz", { "l", "-slt", archive });
    // The output is complete only when the process has ended, so this wait of at most 30 seconds
    // comes before the read.
    lister.waitForFinished(30000);
    QStringList names;
    for (const QString& line : QString::fromUtf8(lister.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Path = ") && !line.endsWith(Filepath::base(archive)))
            names << line.mid(7).trimmed();
    names.sort();
    return names;
}

// Uses lstat, so a symbolic link is reported as itself and not as the folder it points to. The
// result starts zeroed: mode 0 for a missing path matches neither 0700 nor 0600. The word struct
// is needed because stat is a function name as well.
struct stat statOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

TEST(TaskSubmission, CameraNamesComeFromTheRenderConfiguration)
{
    // Each element of "Cameras" gives one piece, joined by commas, and an element without a name
    // gives an empty piece: "Cam01" and {"Fov":45} make "Cam01,". Numbers and booleans are turned
    // to text. Without a "Cameras" list, or with text that is no JSON object, the result is empty.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"Cameras":[{"Name":"Cam01"},{"Name":"Cam02"}]})", "Cam01,Cam02" },
        { R"({"Cameras":[{"Name":"Cam01"},{"Fov":45}]})", "Cam01," },
        { R"({"Cameras":[{"Name":7},{"Name":true},"bare"]})", "7,true," },
        { R"({"Renderer":"V-Ray"})", "" },
        { "not json", "" },
        { R"(["Cameras"])", "" },
        { R"({"Cameras":[{"Name":"相机01"}]})", "相机01" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskSubmission::cameraNames(QString::fromUtf8(c.first)), c.second) << c.first;
}

TEST(TaskSubmission, ARenderJobPacksThePluginFolderIntoIt)
{
    const QString folder = TestEnv::freshDir("scene");
    TestFiles::writeFile(folder + "/room.max", QByteArray(1234, 'x'));
    const QString config = R"({"Cameras":[{"Name":"Cam01"}],"Renderer":"V-Ray"})";
    const transmit::UploadEntry job = TaskSubmission::renderJob("room.max", folder, config);
    EXPECT_TRUE(QRegularExpression(kId).match(QString::fromStdString(job.id)).hasMatch());
    EXPECT_EQ(job.state, 0);
    EXPECT_EQ(job.maxName, "room.max");
    EXPECT_EQ(job.maxFileSize, 1234);
    EXPECT_EQ(job.cameraNames, "Cam01");
    EXPECT_EQ(QString::fromStdString(job.zipPath), folder + "/" + QString::fromStdString(job.id) + ".zip");
    EXPECT_EQ(QString::fromStdString(job.sourceDir), folder + "/*");
    EXPECT_EQ(QString::fromStdString(job.renderConfig), config);
    EXPECT_TRUE(job.targetMaxVersion.empty());
    // Only the shape of the time is checked, since its value is the moment of the call.
    EXPECT_TRUE(
        QRegularExpression(R"(^\d\d-\d\d \d\d:\d\d:\d\d$)").match(QString::fromStdString(job.submitTime)).hasMatch());

    // A scene that is not there is still queued, with size 0; a folder given
    // with backslashes keeps them in the pack source only.
    const transmit::UploadEntry missing = TaskSubmission::renderJob("gone.max", "D:\\tmp\\abc", "");
    EXPECT_EQ(missing.maxFileSize, 0);
    EXPECT_EQ(missing.sourceDir, "D:\\tmp\\abc/*");
    EXPECT_EQ(QString::fromStdString(missing.zipPath), "D:/tmp/abc/" + QString::fromStdString(missing.id) + ".zip");
    // Two calls must give two ids; with a shared id, jobs of one folder would write to the same
    // archive.
    EXPECT_NE(missing.id, job.id);
}

TEST(TaskSubmission, AModelConversionJobGetsAFolderOfItsOwn)
{
    const QString model = TestFiles::writeFile(TestEnv::freshDir("models") + "/chair.max", QByteArray(77, 'c'));
    const transmit::UploadEntry job = TaskSubmission::modelConvertJob(model, "2018");
    const QString id = QString::fromStdString(job.id);
    EXPECT_EQ(job.maxName, "chair.max");
    EXPECT_EQ(job.maxFileSize, 77);
    EXPECT_EQ(job.cameraNames, "模型转换至2018");
    EXPECT_EQ(job.targetMaxVersion, "2018");
    EXPECT_EQ(QString::fromStdString(job.sourceDir), model);
    EXPECT_TRUE(job.renderConfig.empty());
    // The job's folder takes the first 8 characters of the id, the archive all 32: an id starting
    // 0123456789 gives vantrel_01234567. The name with the dash, "vantrel-", is the private root
    // above it.
    EXPECT_EQ(QString::fromStdString(job.zipPath),
        PrivateFolder::tempRoot() + "/vantrel_" + id.left(8) + "/" + id + ".zip");
    EXPECT_TRUE(PrivateFolder::tempRoot().startsWith(QDir::tempPath() + "/vantrel-"));
}

// The archiver must not pull same-named files of the folders below the
// chosen model into its archive.
TEST(TaskSubmission, AModelArchiveHoldsOnlyTheChosenFile)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString folder = TestEnv::freshDir("project");
    const QString model = TestFiles::writeFile(folder + "/chair.max", QByteArray(500, 'a'));
    // The same name one and two levels down. A recursive match on chair.max would put three
    // entries into the archive instead of one.
    TestFiles::writeFile(folder + "/old/chair.max", QByteArray(900, 'b'));
    TestFiles::writeFile(folder + "/old/deeper/chair.max", QByteArray(900, 'c'));
    const transmit::UploadEntry job = TaskSubmission::modelConvertJob(model, "2020");
    Zipper zipper(QString::fromStdString(job.zipPath), QString::fromStdString(job.sourceDir));
    ASSERT_TRUE(zipper.compress()) << zipper.getErrorMessage();
    EXPECT_EQ(archiveEntries(QString::fromStdString(job.zipPath)), QStringList({ "chair.max" }));

    // A scene folder still goes in whole, sub-folders included.
    const QString scene = TestEnv::freshDir("scene");
    TestFiles::writeFile(scene + "/room.max", "r");
    TestFiles::writeFile(scene + "/maps/wood.jpg", "w");
    const transmit::UploadEntry render = TaskSubmission::renderJob("room.max", scene, "{}");
    Zipper sceneZipper(QString::fromStdString(render.zipPath), QString::fromStdString(render.sourceDir));
    ASSERT_TRUE(sceneZipper.compress()) << sceneZipper.getErrorMessage();
    // The sub-folder counts as an entry of its own, so one file inside it adds two names.
    EXPECT_EQ(
        archiveEntries(QString::fromStdString(render.zipPath)), QStringList({ "maps", "maps/wood.jpg", "room.max" }));
}

// Another user who made "<temp>/vantrel-<uid>" first gets neither the model
// nor a look at it: the archive goes into a fresh folder of this user's own,
// and what the archiver makes there is this user's alone.
TEST(TaskSubmission, ASquattedTemporaryFolderNeverSendsTheModelToASharedPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString model = TestFiles::writeFile(TestEnv::freshDir("squat_models") + "/chair.max", "chair");
    QString shared, squatted;
    ASSERT_TRUE(TestEnv::squatTempDir(shared, squatted));
    // QDir::tempPath() reads TMPDIR on Unix, so the private root is now looked for below the
    // shared folder. This has to come before the job is made, which chooses the root.
    TestEnv::ScopedEnv temp("TMPDIR", shared);

    const transmit::UploadEntry job = TaskSubmission::modelConvertJob(model, "2018");
    const QString root = PrivateFolder::tempRoot();
    const QString zip = QString::fromStdString(job.zipPath);
    EXPECT_TRUE(root.startsWith(shared + "/vantrel-")) << root.toStdString();
    EXPECT_EQ(PrivateFolder::tempRoot(), root) << "one folder for the whole process";
    EXPECT_EQ(statOf(root).st_uid, geteuid());
    // The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and
    // sticky, so equality with 0700 rules out special bits as well.
    EXPECT_EQ(statOf(root).st_mode & 07777, 0700u);
    // Two steps up from the archive: first the job's own folder, then the root.
    EXPECT_EQ(Filepath::dir(Filepath::dir(zip)), root) << zip.toStdString();

    Zipper zipper(zip, QString::fromStdString(job.sourceDir));
    EXPECT_TRUE(zipper.compress()) << zipper.getErrorMessage();
    EXPECT_EQ(statOf(zip).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(Filepath::dir(zip)).st_mode & 07777, 0700u);
    EXPECT_TRUE(QDir(squatted).isEmpty());

    // With no private folder to be had at all the job has no archive path,
    // and its packing fails, rather than use the shared folder.
    const QString notAFolder = TestFiles::writeFile(shared + "/file", "x");
    // TMPDIR names a plain file now, and no folder can be made below a file. Taking permissions
    // away would not do, as the test runs as root.
    temp.set(notAFolder);
    EXPECT_TRUE(PrivateFolder::tempRoot().isEmpty());
    EXPECT_TRUE(TaskSubmission::modelConvertJob(model, "2018").zipPath.empty());
}
