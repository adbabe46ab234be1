// The unpacking of a result into a save folder that other users may write
// to: every folder on the way down to a result file is reached through the
// one above it and never through a link or another user's folder, the
// folders are held while the archiver and the move work, the work folder's
// name cannot be guessed, and what an unpacking ended outright left behind
// goes with the next unpacking in that save folder, by the client's record
// of it and never by a name, owner or mode. The real archiver and
// the real unpack task; another user is nobody, through setpriv (root only).
#include "filepath.h"
#include "interrupted_unpacks.h"
#include "output_watch.h"
#include "platform/held_folder.h"
#include "platform/private_folder.h"
#include "relative_path.h"
#include "runner_fakes.h"
#include "settings.h"
#include "small_disk.h"
#include "staged_tree.h"
#include "task_unzip.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"
#include "unpack_folders.h"
#include "work_folder_records.h"
#include "zipper.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr char kChildSaveDirVariable[] = "VTL_TEST_LEFTOVER_SAVE_DIR";
constexpr char kChildDataDirVariable[] = "VTL_TEST_LEFTOVER_DATA_DIR";

QString resultDirName(const QString& taskId)
{
    return "[Room-Cam01-" + taskId.right(6) + "]";
}

// Unpacks archive as the downloaded result of taskId in saveDir with the
// client's unpack task; its last report.
transmit::DownloadProgress unpackResult(const QString& saveDir, const QString& taskId, const QByteArray& archive)
{
    TestFiles::writeFile(saveDir + "/" + taskId, archive);
    TaskUnzip task(taskId.toStdString());
    task.zipPath = (saveDir + "/" + taskId).toStdString();
    FileIdentity written;
    EXPECT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(saveDir + "/" + taskId).constData(), 0, written));
    task.downloaded = written;
    task.taskName = "Room";
    task.camera = "Cam01";
    transmit::DownloadProgress last;
    task.progressCallback = [&last](const transmit::DownloadProgress& progress) { last = progress; };
    task.exec();
    return last;
}

// Runs a shell script as nobody and waits for it; its arguments follow.
bool runAsNobody(const QString& script, const QStringList& arguments, QString& output)
{
    const QStringList nobody = TestEnv::asUser();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(nobody.first(), nobody.mid(1) + QStringList { "sh", "-c", script, "sh" } + arguments);
    const bool ok
        = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

struct Status
{
    bool exists = false;
    bool isLink = false;
    bool isDir = false;
    uid_t owner = 0;
    ino_t inode = 0;
};

Status statusOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { true, S_ISLNK(info.st_mode), S_ISDIR(info.st_mode), info.st_uid, info.st_ino };
}

// The files below folder (links not followed) that hold content, each with
// the owners of the folders between folder and it.
QStringList placesOf(const QString& folder, const QByteArray& content, QList<uid_t>* ownersOnTheWay = nullptr)
{
    QStringList places;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink() || TestFiles::readFile(it.filePath()) != content)
            continue;
        places << it.filePath();
        for (QString dir = Filepath::dir(it.filePath()); ownersOnTheWay && dir != folder; dir = Filepath::dir(dir))
            *ownersOnTheWay << statusOf(dir).owner;
    }
    return places;
}

// What a save folder holds, hidden entries included, sorted.
QStringList entriesOf(const QString& folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

// The work folder an unpacking of the result taskId in saveDir leaves, as a
// client ended outright leaves it: made and recorded, never finished. Its
// name. With held, the unpacking is kept (and its work folder locked) there
// until the caller lets it go.
QString leaveBehind(const QString& saveDir, const QString& taskId,
    std::vector<std::unique_ptr<transmit::UnpackFolders>>* held = nullptr, const QString& resultDir = QString())
{
    const QStringList before = entriesOf(saveDir);
    QString error;
    std::unique_ptr<transmit::UnpackFolders> folders = transmit::UnpackFolders::open(
        saveDir + "/" + taskId, resultDir, resultDir.isEmpty() ? saveDir : saveDir + "/" + resultDir, error);
    EXPECT_TRUE(folders) << error.toStdString();
    if (held)
        held->push_back(std::move(folders));
    const QStringList made = entriesOf(saveDir).filter("." + taskId + ".unpacking-");
    for (const QString& name : made) {
        if (!before.contains(name))
            return name;
    }
    ADD_FAILURE() << "no work folder in " << saveDir.toStdString();
    return QString();
}

// The records of work folders the client keeps.
QStringList workFolderRecords()
{
    return QDir(qEnvironmentVariable("VTL_DATA_DIR") + "/unpacking").entryList({ "*.json" }, QDir::Files);
}

// Takes keys out of the record of the work folder called name.
void dropFromRecord(const QString& name, const QStringList& keys)
{
    const QString dir = qEnvironmentVariable("VTL_DATA_DIR") + "/unpacking/";
    for (const QString& file : workFolderRecords()) {
        QJsonObject record = QJsonDocument::fromJson(TestFiles::readFile(dir + file)).object();
        if (record.value("name").toString() != name)
            continue;
        for (const QString& key : keys)
            record.remove(key);
        TestFiles::writeFile(dir + file, QJsonDocument(record).toJson());
        return;
    }
    ADD_FAILURE() << "no record of " << name.toStdString();
}

// Makes the record of the work folder called name one of an earlier client,
// which kept no result folder.
void recordOfAnEarlierClient(const QString& name)
{
    dropFromRecord(name, { "target", "target_identity" });
}

// Makes it one of the client before, which named the result folder but kept
// no identity of it, nor the staged folders.
void recordOfTheLastClient(const QString& name)
{
    dropFromRecord(name, { "target_identity", "staged_folders" });
}

// Notes in the record of the work folder at path that its move began, with
// the staged folders.
void moveBegan(const QString& path, const QStringList& stagedFolders)
{
    FileIdentity work;
    ASSERT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(path).constData(), 0, work));
    ASSERT_TRUE(transmit::WorkFolderRecords::moveBegins(work, stagedFolders));
}

class UnpackFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnv::useAppDir(TestEnv::freshDir("app"));
        Settings::instance()->setAutoOpenDir(false);
        Settings::instance()->setAutoCreateResultDir(true);
        const QString work = TestEnv::freshDir("result_files");
        TestFiles::writeFile(work + "/sub/in/Cam01.png", picture);
        TestFiles::writeFile(work + "/sub/Cam01.png", picture);
        deepArchive = TestArchives::pack(work, {}, { "sub/in/Cam01.png" });
        shallowArchive = TestArchives::pack(work, {}, { "sub/Cam01.png" });
        flatArchive = TestArchives::pack(work + "/sub", {}, { "Cam01.png" });
    }

    // A save folder that everyone may write to: root's (this user's) with
    // the sticky bit as /tmp, or a team folder owned by nobody.
    static QString sharedSaveDir(bool teamFolderOfNobody)
    {
        const QString dir = QDir(TestEnv::freshDir("shared_save")).canonicalPath();
        if (teamFolderOfNobody) {
            EXPECT_EQ(::chown(QFile::encodeName(dir).constData(), kNobody, kNobody), 0);
            EXPECT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
        } else {
            EXPECT_EQ(::chmod(QFile::encodeName(dir).constData(), 01777), 0);
        }
        return dir;
    }

    const QByteArray picture = TestFiles::randomBytes(4000);
    QByteArray deepArchive; // sub/in/Cam01.png
    QByteArray shallowArchive; // sub/Cam01.png
    QByteArray flatArchive; // Cam01.png
};

} // namespace

// Another user makes, before the unpacking, the folder that the result's
// file goes into: "sub" straight in the save folder (no result folder, in
// a save folder of root's with the sticky bit), or the result folder
// itself with "sub" in it (in a team folder of his). The result never lands
// in his folder, the refusal names it, and his folders stay as they were.
TEST_F(UnpackFolders, AFolderThatAnotherUserMadeOnTheWayIsNeverTaken)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    const struct
    {
        const char* taskId;
        bool resultDir;
        bool teamFolderOfNobody;
        const char* planted; // relative to the save folder; %1: the result folder's name
    } cases[] = {
        { "planted00001", false, false, "sub" },
        { "planted00002", false, true, "sub" },
        { "planted00003", true, true, "%1/sub" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        Settings::instance()->setAutoCreateResultDir(c.resultDir);
        const QString saveDir = sharedSaveDir(c.teamFolderOfNobody);
        const QString planted = QString(c.planted).arg(resultDirName(c.taskId));
        QString output;
        ASSERT_TRUE(runAsNobody("cd \"$1\" && mkdir -m 777 -p \"$2\"", { saveDir, planted }, output))
            << output.toStdString();
        const QString refused = saveDir + "/" + planted.section('/', 0, 0);

        const transmit::DownloadProgress last = unpackResult(saveDir, c.taskId, shallowArchive);

        EXPECT_EQ(last.state, 5) << last.errorMessage;
        EXPECT_NE(
            last.errorMessage.find(("创建目录失败: " + refused + " 属于其他用户").toStdString()), std::string::npos)
            << last.errorMessage;
        EXPECT_TRUE(placesOf(saveDir, picture).isEmpty()) << placesOf(saveDir, picture).join(' ').toStdString();
        EXPECT_TRUE(QDir(saveDir + "/" + planted).isEmpty());
        EXPECT_EQ(statusOf(saveDir + "/" + planted).owner, kNobody);
        QStringList expected { c.taskId, planted.section('/', 0, 0) };
        expected.sort();
        EXPECT_EQ(entriesOf(saveDir).join(' ').toStdString(), expected.join(' ').toStdString())
            << "the archive stays, and no unpacking folder is left";
    }
}

// Another user keeps swapping the folder "sub/in" that the result's file
// goes into with a link to the user's own pictures, from before the
// unpacking until after it, round after round: where he made the folders
// (straight in a save folder of root's with the sticky bit; a result folder
// of his in his team folder), and where the user's own result folder from
// an earlier download is open to everyone (made under umask 000), so that
// the swaps race the move itself. The user's pictures stay as they were in
// every round, and the result never lands in a folder of his.
TEST_F(UnpackFolders, AFolderSwappedWithALinkWhileTheResultMovesInNeverLeadsItAnywhere)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    const QString exchanger = TestEnv::freshDir("exchanger") + "/exchange_loop";
    ASSERT_TRUE(QFile::copy(QStringLiteral(VTL_TEST_BIN_DIR "/exchange_loop"), exchanger));
    ASSERT_TRUE(QFile::setPermissions(exchanger, QFile::ReadOwner | QFile::ExeOwner | QFile::ExeOther));
    const QString pictures = QDir::homePath() + "/Pictures";
    TestFiles::writeFile(pictures + "/Cam01.png", "the user's own picture");
    const ino_t pictureInode = statusOf(pictures + "/Cam01.png").inode;
    const QString control = TestEnv::freshDir("exchanger_control");
    ASSERT_EQ(::chown(QFile::encodeName(control).constData(), kNobody, kNobody), 0);

    const struct
    {
        char tag;
        bool resultDir;
        bool teamFolderOfNobody;
        bool hisFolders; // he made sub/in; else the user did, open to everyone
    } modes[] = {
        { 'f', false, false, true },
        { 'r', true, true, true },
        { 'u', true, false, false },
    };
    constexpr int kRounds = 12;
    long swaps = 0;
    for (const auto& mode : modes) {
        Settings::instance()->setAutoCreateResultDir(mode.resultDir);
        for (int round = 0; round < kRounds; ++round) {
            const QString taskId = QStringLiteral("race%1%2").arg(mode.tag).arg(round, 7, 10, QChar('0'));
            SCOPED_TRACE(taskId.toStdString());
            const QString saveDir = sharedSaveDir(mode.teamFolderOfNobody);
            const QString base = mode.resultDir ? saveDir + "/" + resultDirName(taskId) : saveDir;
            const QString stop = control + QStringLiteral("/stop%1").arg(taskId);
            if (!mode.hisFolders) {
                for (const QString& folder : { base, base + "/sub", base + "/sub/in" }) {
                    ASSERT_TRUE(QDir().mkpath(folder));
                    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
                }
            }
            QString output;
            ASSERT_TRUE(runAsNobody(
                "mkdir -m 777 -p \"$1/sub/in\" && ln -s \"$2\" \"$1/sub/link\"", { base, pictures }, output))
                << output.toStdString();
            QProcess racer;
            const QStringList nobody = TestEnv::asUser();
            racer.start(
                nobody.first(), nobody.mid(1) + QStringList { exchanger, base + "/sub/in", base + "/sub/link", stop });
            ASSERT_TRUE(racer.waitForStarted());

            const transmit::DownloadProgress last = unpackResult(saveDir, taskId, deepArchive);
            TestFiles::writeFile(stop, "");
            ASSERT_TRUE(racer.waitForFinished(30000));
            swaps += racer.readAllStandardOutput().trimmed().toLong();

            if (mode.hisFolders) {
                EXPECT_EQ(last.state, 5) << last.errorMessage;
                EXPECT_NE(last.errorMessage.find("属于其他用户"), std::string::npos) << last.errorMessage;
            } else {
                EXPECT_TRUE(last.state == 5 || last.state == 6) << last.state;
            }
            EXPECT_EQ(entriesOf(pictures).join(' ').toStdString(), "Cam01.png");
            EXPECT_TRUE(TestFiles::readFile(pictures + "/Cam01.png") == "the user's own picture");
            EXPECT_EQ(statusOf(pictures + "/Cam01.png").inode, pictureInode);
            QList<uid_t> owners;
            const QStringList landed = placesOf(saveDir, picture, &owners);
            EXPECT_FALSE(owners.contains(kNobody))
                << "the result landed in his folder: " << landed.join(' ').toStdString();
            EXPECT_EQ(landed.size(), last.state == 6 ? 1 : 0) << landed.join(' ').toStdString();
        }
    }
    EXPECT_GT(swaps, 0) << "the other user never swapped";
}

// In a save folder that everyone may write to without the sticky bit,
// another user renames the result folder, once the unpacking has it, and
// puts a link to the user's own folder in its place. The archiver and the
// move go on in the folder that was made (wherever its name is now), and
// the user's folder stays as it was.
TEST_F(UnpackFolders, FoldersRenamedAndReplacedByALinkAfterOpeningAreNotFollowed)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    const QString saveDir = QDir(TestEnv::freshDir("open_save")).canonicalPath();
    ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), 0777), 0);
    const QString mine = TestEnv::freshDir("mine");
    TestFiles::writeFile(mine + "/sub/Cam01.png", "the user's own picture");
    const QString archive = saveDir + "/held000001";
    TestFiles::writeFile(archive, shallowArchive);
    const QString target = saveDir + "/" + resultDirName("held000001");

    QString error;
    const std::unique_ptr<transmit::UnpackFolders> folders
        = transmit::UnpackFolders::open(archive, resultDirName("held000001"), target, error);
    ASSERT_TRUE(folders) << error.toStdString();
    QString output;
    ASSERT_TRUE(runAsNobody("mv \"$1\" \"$1.moved\" && ln -s \"$2\" \"$1\"", { target, mine }, output))
        << output.toStdString();
    Zipper zipper(archive, StagedTree::stagingIn(folders->workPath()));
    const StagedTree::Step step = folders->unpack(zipper, error);
    folders->finish(step);

    EXPECT_EQ(step, StagedTree::Step::Done) << error.toStdString();
    EXPECT_TRUE(TestFiles::readFile(mine + "/sub/Cam01.png") == "the user's own picture");
    EXPECT_EQ(entriesOf(mine).join(' ').toStdString(), "sub");
    EXPECT_EQ(entriesOf(mine + "/sub").join(' ').toStdString(), "Cam01.png");
    EXPECT_EQ(TestFiles::readFile(target + ".moved/sub/Cam01.png"), picture);
}

// A folder put at the result folder's name, or at the name of a folder of
// the result, just as the result moves in stays as it is, neither replaced
// nor removed nor moved: the result goes into the folder that was made or
// checked for it, wherever that is now, or into the user's folder put
// there; another user's is refused. The moments: the empty result folder
// made for it renamed away as the archiver ends; nothing at "sub" when the
// move began.
TEST_F(UnpackFolders, AFolderPutAtAResultFoldersNameAsItMovesInStays)
{
    const QString archiver = TestEnv::binDir() + "/7z/vtl_7z";
    RunnerFakes::appDirWithScript("7z/vtl_7z",
        "'" + QFile::encodeName(archiver)
            + "' \"$@\" || exit $?\n"
              "if [ \"$2\" = x ] && [ -n \"$VTL_TEST_SWAP_RESULT\" ]; then mv \"$VTL_TEST_SWAP_RESULT\" "
              "\"$VTL_TEST_SWAP_RESULT.moved\" && mkdir \"$VTL_TEST_SWAP_RESULT\" && "
              "stat -c %.9Z \"$VTL_TEST_SWAP_RESULT\" > \"$VTL_TEST_SWAP_RESULT.changed\" || exit 9; fi");
    enum class Moment {
        ArchiverEnds, // the result folder made for it
        MovesInWhole, // a folder the result folder has not
    };
    const struct
    {
        const char* taskId;
        Moment moment;
        bool nobodys;
        const char* planted; // relative to the save folder; %1: the result folder's name
        int state;
        const char* pictureAt; // relative to the save folder; null: nowhere
    } cases[] = {
        { "swapped00001", Moment::ArchiverEnds, false, "%1", 6, "%1.moved/sub/Cam01.png" },
        { "swapped00004", Moment::MovesInWhole, false, "%1/sub", 6, "%1/sub/Cam01.png" },
        { "swapped00005", Moment::MovesInWhole, true, "%1/sub", 5, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        if (c.nobodys && ::geteuid() != 0)
            continue;
        const QString saveDir = QDir(TestEnv::freshDir("swapped_save")).canonicalPath();
        const QString result = saveDir + "/" + resultDirName(c.taskId);
        const QString planted = saveDir + "/" + QString(c.planted).arg(resultDirName(c.taskId));
        const TestEnv::ScopedEnv swap("VTL_TEST_SWAP_RESULT", c.moment == Moment::ArchiverEnds ? result : QString());
        if (c.moment == Moment::MovesInWhole)
            TestFiles::writeFile(result + "/notes.txt", "the user's notes");
        ino_t plantedInode = 0;
        StagedTree::setMoveHook([&](const QString& relative) {
            if (c.moment == Moment::ArchiverEnds || relative != "sub" || plantedInode != 0)
                return;
            ASSERT_TRUE(QDir().mkdir(planted));
            if (c.nobodys) {
                ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), kNobody, kNobody), 0);
            }
            plantedInode = statusOf(planted).inode;
        });
        const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });

        const transmit::DownloadProgress last = unpackResult(saveDir, c.taskId, shallowArchive);

        ASSERT_TRUE(QFileInfo(planted).isDir());
        const Status now = statusOf(planted);
        EXPECT_EQ(last.state, c.state) << last.errorMessage;
        EXPECT_EQ(now.owner, c.nobodys ? kNobody : ::geteuid());
        if (c.pictureAt) {
            EXPECT_EQ(TestFiles::readFile(saveDir + "/" + QString(c.pictureAt).arg(resultDirName(c.taskId))), picture);
        }
        EXPECT_EQ(placesOf(saveDir, picture).size(), c.pictureAt ? 1 : 0);
        if (c.moment == Moment::ArchiverEnds) {
            EXPECT_TRUE(entriesOf(planted).isEmpty()) << entriesOf(planted).join(' ').toStdString();
            QProcess stat;
            stat.start("stat", { "-c", "%.9Z", planted });
            ASSERT_TRUE(stat.waitForFinished());
            EXPECT_EQ(stat.readAllStandardOutput(), TestFiles::readFile(result + ".changed")) << "it was moved";
        } else {
            EXPECT_EQ(now.inode, plantedInode) << "the folder put there was replaced";
        }
        if (c.moment == Moment::MovesInWhole) {
            EXPECT_EQ(TestFiles::readFile(result + "/notes.txt"), "the user's notes");
        }
    }
}

// A folder of the user's put at the name of a result file just as a second
// download replaces the file is neither replaced nor removed: on a disk
// where files change places (tmpfs) it comes out and goes back at once, on
// one where a rename replaces the file (NTFS through ntfs-3g) the rename
// fails on it; with a file of the user's beside it in its folder, and
// without. The unpacking fails, and no work folder is left.
TEST_F(UnpackFolders, AFolderPutAtAResultFilesNameAsItIsReplacedStays)
{
    QString why;
    const SmallDisk tmpfs(64 << 20);
    const std::unique_ptr<SmallDisk> ntfs = SmallDisk::ntfs(64 << 20, kNobody, kNobody, why);
    const struct
    {
        const char* taskId;
        const SmallDisk& disk;
        bool usersFileBeside; // the folder holds a file of the user's too: never given up whole
    } cases[] = {
        { "infolder0001", tmpfs, true },
        { "infolder0002", tmpfs, false },
        { "infolder0003", *ntfs, true },
        { "infolder0004", *ntfs, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        if (!c.disk.mounted)
            GTEST_SKIP() << "needs root to mount its disks";
        const QString saveDir = c.disk.folder + "/save" + c.taskId;
        ASSERT_TRUE(QDir().mkpath(saveDir));
        const QString sub = saveDir + "/" + resultDirName(c.taskId) + "/sub";
        ASSERT_EQ(unpackResult(saveDir, c.taskId, shallowArchive).state, 6);
        if (c.usersFileBeside)
            TestFiles::writeFile(sub + "/notes.txt", "the user's notes");
        StagedTree::setMoveHook([&](const QString& relative) {
            if ((relative != "sub" && relative != "sub/Cam01.png") || QFileInfo(sub + "/Cam01.png").isDir())
                return;
            ASSERT_TRUE(QFile::remove(sub + "/Cam01.png"));
            TestFiles::writeFile(sub + "/Cam01.png/keep.txt", "the user's own");
        });
        const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });

        const transmit::DownloadProgress last = unpackResult(saveDir, c.taskId, shallowArchive);

        EXPECT_EQ(last.state, 5) << last.errorMessage;
        EXPECT_EQ(TestFiles::readFile(sub + "/Cam01.png/keep.txt"), "the user's own");
        EXPECT_EQ(entriesOf(sub + "/Cam01.png").join(' ').toStdString(), "keep.txt");
        if (c.usersFileBeside) {
            EXPECT_EQ(TestFiles::readFile(sub + "/notes.txt"), "the user's notes");
        }
        EXPECT_TRUE(entriesOf(saveDir).filter(".unpacking-").isEmpty()) << entriesOf(saveDir).join(' ').toStdString();
    }
}

// The work folder's name ends in twelve letters and digits drawn at random:
// another user who made folders under the names a counter would give
// (".<id>.unpacking-000000000000" and on) blocks nothing.
TEST_F(UnpackFolders, FoldersPlantedUnderCountedNamesBlockNoUnpacking)
{
    const QString saveDir = QDir(TestEnv::freshDir("counted_save")).canonicalPath();
    ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), 01777), 0);
    QStringList planted;
    for (int i = 0; i < 100; ++i) {
        const QString name = ".guess000001.unpacking-" + QString::number(i).rightJustified(12, '0');
        ASSERT_TRUE(QDir().mkdir(saveDir + "/" + name));
        ASSERT_EQ(::chmod(QFile::encodeName(saveDir + "/" + name).constData(), 0777), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(saveDir + "/" + name).constData(), kNobody, kNobody), 0);
        }
        planted << name;
    }

    const transmit::DownloadProgress last = unpackResult(saveDir, "guess000001", shallowArchive);

    EXPECT_EQ(last.state, 6) << last.errorMessage;
    EXPECT_EQ(TestFiles::readFile(saveDir + "/" + resultDirName("guess000001") + "/sub/Cam01.png"), picture);
    planted << resultDirName("guess000001");
    planted.sort();
    EXPECT_EQ(entriesOf(saveDir).join(' ').toStdString(), planted.join(' ').toStdString());
    for (const QString& name : planted)
        EXPECT_TRUE(name.startsWith('[') || QDir(saveDir + "/" + name).isEmpty()) << name.toStdString();
}

namespace {

// Runs the child test UnpackFoldersChild.name for the save folder, with this
// process's data root, until its archiver has written part of the result and
// says so (its process id in "archiver.pid" beside the save folder), then
// kills the child and the archiver, as a client ended outright. Whether the
// archiver got that far; the child's output in output.
bool killedAsItUnpacks(const QString& saveDir, const QString& name, QByteArray& output)
{
    const QString pidFile = Filepath::dir(saveDir) + "/archiver.pid";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildSaveDirVariable, saveDir);
    environment.insert(kChildDataDirVariable, qEnvironmentVariable("VTL_DATA_DIR"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=UnpackFoldersChild." + name });
    if (!child.waitForStarted())
        return false;
    const bool archiverRan = TestEnv::waitUntil([&] { return QFileInfo::exists(pidFile); }, std::chrono::seconds(60));
    child.kill();
    child.waitForFinished();
    const qint64 archiverPid = TestFiles::readFile(pidFile).trimmed().toLongLong();
    if (archiverPid > 0)
        ::kill(pid_t(archiverPid), SIGKILL);
    output = child.readAll();
    return archiverRan;
}

} // namespace

// The child's part of the next test: an unpacking into the save folder that
// the parent names, with the parent's data root, whose archiver (a
// stand-in) has written part of the result into the work folder and then
// waits to be killed.
TEST(UnpackFoldersChild, UnpacksUntilKilled)
{
    const QString saveDir = qEnvironmentVariable(kChildSaveDirVariable);
    if (saveDir.isEmpty())
        GTEST_SKIP() << "the child's part of UnpackFolders.ALeftoverOfAKilledClientGoesWithTheNextUnpacking";
    TestEnv::setEnv("VTL_DATA_DIR", qEnvironmentVariable(kChildDataDirVariable));
    RunnerFakes::appDirWithScript("7z/vtl_7z",
        // A 7z archive of one small file to the listing (the archiver may
        // write no file larger than it, the note of its process id
        // included); the unpacking makes a part of the result, says so and
        // waits.
        "[ \"$1\" = l ] && { printf -- '--\\nType = 7z\\n\\n----------\\nPath = sub/Cam01.png\\nSize = 64\\n'; exit 0; "
        "}\n"
        "for a; do case \"$a\" in -o*) out=${a#-o} ;; esac; done\n"
        "mkdir -p \"$out/sub\" && : > \"$out/sub/Cam01.png\"\n"
        "echo $$ > \"$VTL_TEST_LEFTOVER_SAVE_DIR/../archiver.new\"\n"
        "mv \"$VTL_TEST_LEFTOVER_SAVE_DIR/../archiver.new\" \"$VTL_TEST_LEFTOVER_SAVE_DIR/../archiver.pid\"\n"
        "exec sleep 300");
    unpackResult(saveDir, "killed000001", RunnerFakes::randomBytes(1000));
}

// A client killed outright while it unpacked (kill -9, a log-out) left its
// work folder behind; the next unpacking of the same result removes it: on
// an ordinary disk, and on an NTFS disk mounted for another user, which
// shows his uid and mode 0777 for every file, the work folder included.
TEST_F(UnpackFolders, ALeftoverOfAKilledClientGoesWithTheNextUnpacking)
{
    for (const bool ntfs : { false, true }) {
        SCOPED_TRACE(ntfs ? "ntfs-3g of nobody" : "ordinary disk");
        QString why;
        std::unique_ptr<SmallDisk> disk;
        QString parent = TestEnv::freshDir("killed");
        if (ntfs) {
            disk = SmallDisk::ntfs(64 << 20, kNobody, kNobody, why);
            if (!disk->mounted) {
                std::printf("skipped on NTFS: %s\n", qPrintable(why));
                continue;
            }
            parent = disk->folder;
        }
        const QString saveDir = parent + "/save";
        ASSERT_TRUE(QDir().mkpath(saveDir));
        const int earlierRecords = workFolderRecords().size();
        QByteArray childOutput;
        ASSERT_TRUE(killedAsItUnpacks(saveDir, "UnpacksUntilKilled", childOutput)) << childOutput.constData();
        QStringList leftovers = entriesOf(saveDir).filter(".killed000001.unpacking-");
        ASSERT_EQ(leftovers.size(), 1) << entriesOf(saveDir).join(' ').toStdString() << childOutput.constData();
        ASSERT_TRUE(QFileInfo::exists(saveDir + "/" + leftovers[0] + "/unpacked/sub/Cam01.png"));
        ASSERT_EQ(workFolderRecords().size(), earlierRecords + 1);

        const transmit::DownloadProgress last = unpackResult(saveDir, "killed000001", shallowArchive);

        EXPECT_EQ(last.state, 6) << last.errorMessage;
        EXPECT_EQ(entriesOf(saveDir).join(' ').toStdString(), resultDirName("killed000001").toStdString());
        EXPECT_EQ(TestFiles::readFile(saveDir + "/" + resultDirName("killed000001") + "/sub/Cam01.png"), picture);
        EXPECT_EQ(workFolderRecords().size(), earlierRecords) << workFolderRecords().join(' ').toStdString();
    }
}

// Another user who may rename entries of the save folder gives a folder of
// the user's the name of a work folder of the result, whose id he knows: in
// a save folder open to everyone without the sticky bit, in a team folder of
// his with the sticky bit, and in one without. A work folder of that name
// may even have been made and recorded before (he renamed it away: it holds
// the client's mark, which he can neither remove nor copy). The user's folder, a private project folder or an earlier
// result made under umask 077, survives whole.
TEST_F(UnpackFolders, AFolderOfTheUsersGivenAWorkFoldersNameByAnotherUserSurvivesWhole)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    const struct
    {
        const char* taskId;
        mode_t saveMode;
        uid_t saveOwner;
        const char* folder; // the user's, in the save folder
        bool recordedBefore;
    } cases[] = {
        { "renamed00001", 0777, 0, "project", false },
        { "renamed00002", 01777, kNobody, "[Room-Cam01-000099]", false },
        { "renamed00003", 0777, kNobody, "project", false },
        { "renamed00004", 0777, 0, "project", true },
        { "renamed00005", 01777, kNobody, "project", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        const QString saveDir = QDir(TestEnv::freshDir("renamed_save")).canonicalPath();
        const QString own = saveDir + "/" + c.folder;
        TestFiles::writeFile(own + "/scene.max", "the user's scene");
        TestFiles::writeFile(own + "/maps/wood.png", "the user's map");
        ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(saveDir).constData(), c.saveOwner, c.saveOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), c.saveMode), 0);
        const QString name
            = c.recordedBefore ? leaveBehind(saveDir, c.taskId) : "." + QString(c.taskId) + ".unpacking-Ab3dEf6hIj9k";
        QString output;
        ASSERT_TRUE(runAsNobody("cd \"$1\" && { [ ! -d \"$3\" ] || mv \"$3\" \"$3.away\"; } && mv \"$2\" \"$3\"",
            { saveDir, c.folder, name }, output))
            << output.toStdString();

        const transmit::DownloadProgress last = unpackResult(saveDir, c.taskId, shallowArchive);

        EXPECT_EQ(last.state, 6) << last.errorMessage;
        EXPECT_EQ(TestFiles::readFile(saveDir + "/" + name + "/scene.max"), "the user's scene");
        EXPECT_EQ(TestFiles::readFile(saveDir + "/" + name + "/maps/wood.png"), "the user's map");
        EXPECT_EQ(entriesOf(saveDir + "/" + name).join(' ').toStdString(), "maps scene.max");
    }
}

// Only a recorded work folder, found under its recorded name with its
// recorded identity and not in use, goes; a folder with files of the
// user's that cannot be put back (here the result folder they came from is
// unknown) stays, and the user is told where. Everything else stays as it was,
// whatever its name, owner or mode: a link in a recorded folder's place
// (to a private folder of the user's), a folder of the user's under a work
// folder's name. Records of folders no longer there are dropped; those of
// folders elsewhere and in use are kept, those of folders gone elsewhere
// dropped.
TEST_F(UnpackFolders, OnlyRecordedLeftoversFoundAsTheyWereMadeAreRemoved)
{
    const int earlierRecords = workFolderRecords().size();
    const QString saveDir = QDir(TestEnv::freshDir("leftover_save")).canonicalPath();
    const QString otherSave = QDir(TestEnv::freshDir("other_save")).canonicalPath();
    const QString privateDir = TestEnv::freshDir("private");
    TestFiles::writeFile(privateDir + "/keep.png", "keep");
    ASSERT_EQ(::chmod(QFile::encodeName(privateDir).constData(), 0700), 0);
    const QString id = "left00000001";
    const auto usersFolder = [](const QString& path) {
        TestFiles::writeFile(path + "/mine.png", "mine");
        ::chmod(QFile::encodeName(path).constData(), 0700);
    };
    const struct
    {
        const char* what;
        const char* taskId; // recorded: a killed unpacking of it left the folder
        std::function<void(const QString& path)> change;
        bool removed;
    } cases[] = {
        { "a killed unpacking's, with part of the result", "left00000001",
            [](const QString& path) { TestFiles::writeFile(path + "/unpacked/sub/Cam01.png", "partial"); }, true },
        { "a killed unpacking's, empty", "left00000001", [](const QString&) {}, true },
        { "a killed unpacking's of another result", "left00000002", [](const QString&) {}, true },
        { "a folder of the user's under a work folder's name", nullptr, usersFolder, false },
        { "a recorded folder removed, one of the user's put under its name", "left00000001",
            [&](const QString& path) {
                QDir(path).removeRecursively();
                usersFolder(path);
            },
            false },
        { "a link to a private folder of the user's in a recorded folder's place", "left00000001",
            [&](const QString& path) {
                QDir(path).removeRecursively();
                QFile::link(privateDir, path);
            },
            false },
        { "replaced files wait in it", "left00000001",
            [](const QString& path) {
                TestFiles::writeFile(path + "/replaced/sub/Cam01.png", "the user's old picture");
            },
            false },
    };
    // All are left behind before any is changed: the making of each
    // removes the leftovers it finds, as every unpacking does.
    std::vector<std::unique_ptr<transmit::UnpackFolders>> held;
    QStringList names;
    for (const auto& c : cases)
        names << (c.taskId ? leaveBehind(saveDir, c.taskId, &held) : "." + id + ".unpacking-Ab3dEf6hIj9k");
    // One that a running unpacking holds (and locks, as a work folder is).
    const QString running = leaveBehind(saveDir, id, &held);
    const QString elsewhere = leaveBehind(otherSave, id, &held);
    // One elsewhere that is gone since (removed by hand): its record goes.
    const QString goneSave = QDir(TestEnv::freshDir("gone_save")).canonicalPath();
    const QString gone = leaveBehind(goneSave, id, &held);
    held.clear();
    ASSERT_TRUE(QDir(goneSave + "/" + gone).removeRecursively());
    const int inUse = ::open(QFile::encodeName(saveDir + "/" + running).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(inUse, 0);
    const auto inUseGone = qScopeGuard([inUse] { ::close(inUse); });
    ASSERT_EQ(::flock(inUse, LOCK_EX | LOCK_NB), 0);
    QStringList staying { running };
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_FALSE(names[i].isEmpty()) << cases[i].what;
        cases[i].change(saveDir + "/" + names[i]);
        if (!cases[i].removed)
            staying << names[i];
    }
    const QStringList before = entriesOf(saveDir);
    QStringList told;
    transmit::InterruptedUnpacks::setNotice([&told](const QString& folder, const std::function<void()>& done) {
        told << folder;
        done();
    });
    const auto noticeGone = qScopeGuard([] { transmit::InterruptedUnpacks::setNotice({}); });

    const transmit::DownloadProgress last = unpackResult(saveDir, id, shallowArchive);

    EXPECT_EQ(last.state, 6) << last.errorMessage;
    staying << resultDirName(id);
    staying.sort();
    EXPECT_EQ(entriesOf(saveDir).join(' ').toStdString(), staying.join(' ').toStdString())
        << "before: " << before.join(' ').toStdString();
    EXPECT_EQ(entriesOf(privateDir).join(' ').toStdString(), "keep.png");
    EXPECT_TRUE(TestFiles::readFile(privateDir + "/keep.png") == "keep");
    int mine = 0;
    for (const QString& name : staying)
        mine += TestFiles::readFile(saveDir + "/" + name + "/mine.png") == "mine" ? 1 : 0;
    EXPECT_EQ(mine, 2) << "the user's folders lost their files";
    EXPECT_TRUE(TestFiles::readFile(saveDir + "/" + names[6] + "/replaced/sub/Cam01.png") == "the user's old picture");
    EXPECT_EQ(told, QStringList { saveDir + "/" + names[6] }) << "the user is told where his files wait";
    EXPECT_EQ(entriesOf(otherSave).join(' ').toStdString(), elsewhere.toStdString());
    EXPECT_EQ(workFolderRecords().size(), earlierRecords + 2)
        << "the running one's and the one elsewhere: " << workFolderRecords().join(' ').toStdString();
}

// What a client left when it was ended outright in the middle of a move. An
// earlier client set each file of the user's aside ("replaced") before the
// staged one ("unpacked") took its name, and kept no record of the result
// folder (its download record names it); this one changes the places of
// the two, so the replaced one waits in "unpacked"; the one before it let a
// folder of the result give its place whole to its staged copy, and kept
// it in "superseded". The next start finishes or undoes the move from what
// the work folder shows: the client's own copy goes, with the replaced
// files that wait in it or in "superseded" (a file added to a superseded
// folder goes into its copy); a set-aside file whose name now holds the task's newer file
// goes; one whose name is empty is put back. What stays in the work folder,
// and the user is told once where: a set-aside file whose name holds a
// folder, or a file while the newer one is still staged, or whose result
// folder is unknown or another user's folder under its name; a folder of
// the user's in "unpacked" where the result holds a file. The user's own
// files beside the result are left as they were.
TEST_F(UnpackFolders, AMoveCutShortIsFinishedOrUndoneAtTheNextStart)
{
    // One name as the cut move left it: in the result folder ("/": a
    // folder with a file in it), set aside, in "unpacked", in "superseded"
    // (null: none); what the result holds afterwards, and whether what was
    // set aside or in "unpacked" stays.
    struct File
    {
        const char* path;
        const char* result;
        const char* aside;
        const char* staged;
        const char* superseded;
        const char* resultAfter;
        bool stays;
    };
    const File movedIn { "a.png", "new a", "old a", nullptr, nullptr, "new a", false };
    const File emptied { "sub/b.png", nullptr, "old b", "new b", nullptr, "old b", false };
    const File notReached { "c.png", "old c", nullptr, "new c", nullptr, "old c", false };
    const File folderThere { "d.png", "/", "old d", nullptr, nullptr, "/", true };
    const File usersLater { "sub/e.png", "the user's e", "old e", "new e", nullptr, "the user's e", true };
    const File setAsideStays { "a.png", "new a", "old a", nullptr, nullptr, "new a", true };
    const File emptiedStays { "b.png", nullptr, "old b", "new b", nullptr, "<missing>", true };
    const File exchanged { "sub/f.png", "new f", nullptr, "old f", nullptr, "new f", false };
    const File folderExchanged { "g.png", "new g", nullptr, "/", nullptr, "new g", true };
    const File wholeReplaced { "sub/h.png", "new h", nullptr, nullptr, "old h", "new h", false };
    const File addedMeanwhile { "sub/i.txt", nullptr, nullptr, nullptr, "the user's i", "the user's i", false };
    enum class Client {
        First, // its record names no result folder
        Named, // its record names the result folder, but keeps no identity of it
        This, // the move had begun, with "sub" staged
    };
    const struct
    {
        const char* taskId;
        bool flat; // no result folder: the save folder itself
        Client client;
        bool downloadRecord; // the settings store names the task's result folder
        bool nobodys; // another user's folder has the result folder's name
        bool resultGone; // the result folder gave its place, and its staged copy had not taken it yet
        std::vector<File> files;
    } cases[] = {
        { "cutshort0001", false, Client::First, true, false, false, { movedIn, emptied, notReached } },
        { "cutshort0002", true, Client::First, true, false, false, { movedIn, emptied, notReached } },
        { "cutshort0003", false, Client::First, true, false, false, { movedIn, emptied, folderThere } },
        { "cutshort0004", false, Client::First, true, false, false, { usersLater, notReached } },
        { "cutshort0005", false, Client::First, false, false, false, { setAsideStays } },
        { "cutshort0006", false, Client::First, true, true, false, { emptiedStays } },
        { "cutshort0007", false, Client::This, false, false, false, { exchanged, notReached } },
        { "cutshort0008", false, Client::This, false, false, false, { exchanged, folderExchanged } },
        { "cutshort0009", false, Client::Named, false, true, false, { emptiedStays } },
        { "cutshort0010", false, Client::Named, false, false, false, { wholeReplaced, addedMeanwhile, notReached } },
        { "cutshort0011", true, Client::This, false, false, false, { exchanged, folderExchanged } },
    };
    QStringList told;
    std::vector<std::function<void()>> tellings;
    transmit::InterruptedUnpacks::setNotice([&](const QString& folder, const std::function<void()>& done) {
        told << folder;
        tellings.push_back(done);
    });
    const auto noticeGone = qScopeGuard([] { transmit::InterruptedUnpacks::setNotice({}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        if (c.nobodys && !TestEnv::otherUserReady())
            continue;
        // What earlier tests in this process left is tidied first.
        transmit::InterruptedUnpacks::tidyAll();
        told.clear();
        tellings.clear();
        const int earlierRecords = workFolderRecords().size();
        const QString saveDir = QDir(TestEnv::freshDir("cut_save")).canonicalPath();
        const QString resultName = c.flat ? QString() : resultDirName(c.taskId);
        const QString result = c.flat ? saveDir : saveDir + "/" + resultName;
        const QString work = saveDir + "/" + leaveBehind(saveDir, c.taskId, nullptr, resultName);
        if (c.client == Client::First)
            recordOfAnEarlierClient(Filepath::base(work));
        else if (c.client == Client::Named)
            recordOfTheLastClient(Filepath::base(work));
        else
            moveBegan(work, { "sub" });
        TestFiles::writeFile((c.resultGone ? work + "/superseded" : result) + "/notes.txt", "the user's notes");
        bool stays = false;
        const auto write = [](const QString& path, const char* content) {
            if (QByteArray(content) == "/")
                TestFiles::writeFile(path + "/keep.txt", "the user's own");
            else
                TestFiles::writeFile(path, content);
        };
        for (const File& f : c.files) {
            if (!c.resultGone) {
                ASSERT_TRUE(QDir().mkpath(Filepath::dir(result + "/" + f.path)));
            }
            if (f.result)
                write(result + "/" + f.path, f.result);
            if (f.aside)
                write(work + "/replaced/" + f.path, f.aside);
            if (f.staged)
                write(work + "/unpacked/" + f.path, f.staged);
            if (f.superseded)
                write(work + "/superseded/" + f.path, f.superseded);
            stays = stays || f.stays;
        }
        if (c.resultGone) {
            ASSERT_TRUE(QDir(result).removeRecursively());
        }
        if (c.downloadRecord)
            Settings::instance()->addDownloadRecord(c.taskId, result);
        if (c.nobodys) {
            ASSERT_EQ(::chown(QFile::encodeName(result).constData(), kNobody, kNobody), 0);
        }

        transmit::InterruptedUnpacks::tidyAll();

        for (const File& f : c.files) {
            SCOPED_TRACE(f.path);
            if (QByteArray(f.resultAfter) == "/")
                EXPECT_EQ(TestFiles::readFile(result + "/" + f.path + "/keep.txt"), "the user's own");
            else
                EXPECT_EQ(TestFiles::readFile(result + "/" + f.path), f.resultAfter);
            const QString waiting = work + (f.aside ? "/replaced/" : "/unpacked/") + f.path;
            if (f.stays && f.aside)
                EXPECT_EQ(TestFiles::readFile(waiting), f.aside);
            else if (f.stays)
                EXPECT_EQ(TestFiles::readFile(waiting + "/keep.txt"), "the user's own");
            else
                EXPECT_FALSE(QFileInfo::exists(waiting));
            if (!f.stays || f.aside) {
                EXPECT_FALSE(QFileInfo::exists(work + "/unpacked/" + f.path)) << "the client's own copy stays";
            }
            EXPECT_FALSE(QFileInfo::exists(work + "/superseded/" + f.path));
        }
        EXPECT_EQ(TestFiles::readFile(result + "/notes.txt"), "the user's notes");
        EXPECT_EQ(QFileInfo::exists(work), stays);
        EXPECT_EQ(told, stays ? QStringList { work } : QStringList {});
        EXPECT_EQ(workFolderRecords().size(), earlierRecords + (stays ? 1 : 0)) << "kept until he is told";
        if (!stays)
            continue;
        // Told once: not again while the first notice is open, nor after it.
        transmit::InterruptedUnpacks::tidyAll();
        ASSERT_EQ(tellings.size(), 1u);
        tellings.front()();
        transmit::InterruptedUnpacks::tidyAll();
        EXPECT_EQ(told, QStringList { work });
        EXPECT_EQ(workFolderRecords().size(), earlierRecords);
        EXPECT_TRUE(QFileInfo::exists(work)) << "the folder is the user's now";
    }
}

// A data root on a disk that keeps no modes (NTFS through ntfs-3g without
// "permissions", umask 000) is open to every user whatever chmod answers:
// the client keeps no records there, and a record that another user wrote
// into it, naming a private folder of the user's (by the identity that stat
// shows him) in a save folder of the user's, removes nothing.
TEST_F(UnpackFolders, ARecordForgedInADataRootWhoseModeDidNotHoldRemovesNothing)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    QString why;
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ntfs(64 << 20, ::geteuid(), ::getegid(), why);
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    const QString dataRoot = disk->folder + "/data";
    const TestEnv::ScopedEnv onTheDisk("VTL_DATA_DIR", dataRoot);
    QString refusal;
    EXPECT_FALSE(PrivateFolder::ensureModeHolds(dataRoot + "/unpacking", refusal)) << "chmod's success is no proof";
    EXPECT_NE(refusal.indexOf(dataRoot + "/unpacking"), -1) << refusal.toStdString();
    ASSERT_TRUE(QDir().mkpath(dataRoot + "/unpacking"));

    const QString saveDir = QDir(TestEnv::freshDir("forged_save")).canonicalPath();
    ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), 0755), 0);
    const QString victim = saveDir + "/victim";
    TestFiles::writeFile(victim + "/scene.max", "the user's scene");
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0700), 0);
    FileIdentity folder;
    FileIdentity parent;
    ASSERT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(victim).constData(), 0, folder));
    ASSERT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(saveDir).constData(), 0, parent));
    const QString record = QStringLiteral(R"({"name": "victim", "identity": "%1", "parent": "%2",)"
                                          R"( "parent_identity": "%3", "token": "%4"})")
                               .arg(QString::fromStdString(folder.text()), saveDir,
                                   QString::fromStdString(parent.text()), QString(32, QChar('0')));
    QString output;
    ASSERT_TRUE(runAsNobody("printf '%s' \"$2\" > \"$1/unpacking/forged.json\"", { dataRoot, record }, output))
        << output.toStdString();

    const transmit::DownloadProgress last = unpackResult(saveDir, "forged000001", shallowArchive);

    EXPECT_EQ(last.state, 6) << last.errorMessage;
    EXPECT_EQ(TestFiles::readFile(victim + "/scene.max"), "the user's scene");
    EXPECT_EQ(entriesOf(dataRoot + "/unpacking").join(' ').toStdString(), "forged.json")
        << "no record of the client's own in a folder that others may write to";
}

// On a disk that keeps no birth times (ext4 of 128-byte inodes), the
// user removed a killed unpacking's leftover by hand, and a new folder of
// his got its inode; another user renamed that folder to the leftover's
// name. The folder holds no mark of the record's: it survives whole.
TEST_F(UnpackFolders, AFolderThatTookALeftoversInodeAndNameSurvivesWhole)
{
    if (!TestEnv::otherUserReady())
        GTEST_SKIP() << "needs root to act as another user";
    QString why;
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ext4(64 << 20, why, { "-I", "128" });
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    const QString saveDir = disk->folder + "/save";
    ASSERT_TRUE(QDir().mkpath(saveDir));
    ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), 0777), 0);
    const QString taskId = "reused000001";
    const QString leftover = leaveBehind(saveDir, taskId);
    FileIdentity recorded;
    ASSERT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(saveDir + "/" + leftover).constData(), 0, recorded));
    ASSERT_FALSE(recorded.hasBirth) << "the disk keeps birth times: nothing to show";
    ASSERT_TRUE(QDir(saveDir + "/" + leftover).removeRecursively());
    const QString project = saveDir + "/project1";
    ASSERT_TRUE(QDir().mkdir(project));
    ASSERT_EQ(::chmod(QFile::encodeName(project).constData(), 0700), 0);
    TestFiles::writeFile(project + "/scene.max", "the user's scene");
    ASSERT_EQ(statusOf(project).inode, recorded.inode) << "the new folder did not take the leftover's inode";
    QString output;
    ASSERT_TRUE(runAsNobody("mv \"$1/project1\" \"$1/$2\"", { saveDir, leftover }, output)) << output.toStdString();

    const transmit::DownloadProgress last = unpackResult(saveDir, taskId, shallowArchive);

    EXPECT_EQ(last.state, 6) << last.errorMessage;
    EXPECT_EQ(TestFiles::readFile(saveDir + "/" + leftover + "/scene.max"), "the user's scene");
    EXPECT_EQ(entriesOf(saveDir + "/" + leftover).join(' ').toStdString(), "scene.max");
}

// After a success the archive's name is removed only while it still leads
// to the archive that was unpacked: a file put under that name while the
// result moved in (the archive renamed aside) stays, and so does the
// archive under its new name.
TEST_F(UnpackFolders, AFilePutUnderTheArchivesNameMeanwhileIsNotRemoved)
{
    Settings::instance()->setAutoCreateResultDir(false);
    const QString saveDir = QDir(TestEnv::freshDir("renamed_archive")).canonicalPath();
    const QString archive = saveDir + "/moved0000001";
    StagedTree::setMoveHook([&](const QString&) {
        if (QFileInfo::exists(archive + ".aside"))
            return;
        ASSERT_TRUE(QFile::rename(archive, archive + ".aside"));
        TestFiles::writeFile(archive, "a file of the user's");
    });
    const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });

    const transmit::DownloadProgress last = unpackResult(saveDir, "moved0000001", shallowArchive);

    EXPECT_EQ(last.state, 6) << last.errorMessage;
    EXPECT_EQ(TestFiles::readFile(saveDir + "/sub/Cam01.png"), picture);
    EXPECT_EQ(TestFiles::readFile(archive), "a file of the user's");
    EXPECT_EQ(TestFiles::readFile(archive + ".aside"), shallowArchive);
}

// The archiver reads the archive that was checked, held open, never its
// name: another archive put under the name just as the archiver starts
// (the downloaded one renamed aside) is not what is unpacked.
TEST_F(UnpackFolders, TheArchiverReadsTheHeldArchiveWhateverHasItsNameMeanwhile)
{
    const QString saveDir = QDir(TestEnv::freshDir("held_archive")).canonicalPath();
    const QString work = TestEnv::freshDir("his_pictures");
    TestFiles::writeFile(work + "/sub/His.png", "his picture");
    const QString his = work + "/his.7z";
    TestFiles::writeFile(his, TestArchives::pack(work, {}, { "sub/His.png" }));
    const QString archive = saveDir + "/swapped00009";
    const TestEnv::ScopedEnv swapped("VTL_TEST_SWAP_ARCHIVE", archive);
    const TestEnv::ScopedEnv hisArchive("VTL_TEST_SWAP_HIS", his);
    const QString archiver = TestEnv::binDir() + "/7z/vtl_7z";
    RunnerFakes::appDirWithScript("7z/vtl_7z",
        "if [ \"$2\" = x ]; then mv \"$VTL_TEST_SWAP_ARCHIVE\" \"$VTL_TEST_SWAP_ARCHIVE.aside\" && "
        "cp \"$VTL_TEST_SWAP_HIS\" \"$VTL_TEST_SWAP_ARCHIVE\" || exit 9; fi\n"
        "exec '"
            + QFile::encodeName(archiver) + "' \"$@\"");

    const transmit::DownloadProgress last = unpackResult(saveDir, "swapped00009", shallowArchive);

    EXPECT_EQ(last.state, 6) << last.errorMessage;
    EXPECT_EQ(TestFiles::readFile(saveDir + "/" + resultDirName("swapped00009") + "/sub/Cam01.png"), picture);
    EXPECT_TRUE(placesOf(saveDir, "his picture").isEmpty()) << placesOf(saveDir, "his picture").join(' ').toStdString();
    EXPECT_EQ(TestFiles::readFile(archive + ".aside"), shallowArchive) << "the archiver never swapped";
}

namespace {

// Everything a folder's owner gave it beyond its files: inode, owner, group,
// mode bits (setgid included) and every extended attribute, ACLs among them.
struct FolderLook
{
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::map<std::string, std::string> attributes;
    bool operator==(const FolderLook& other) const
    {
        return inode == other.inode && owner == other.owner && group == other.group && mode == other.mode
            && attributes == other.attributes;
    }
};

FolderLook lookOf(const QString& path)
{
    FolderLook look;
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0)
        return look;
    look = { info.st_ino, info.st_uid, info.st_gid, info.st_mode, {} };
    char names[4096];
    const ssize_t length = ::llistxattr(name.constData(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t size = ::lgetxattr(name.constData(), names + at, value, sizeof value);
        look.attributes[names + at] = size < 0 ? "?" : std::string(value, size_t(size));
    }
    return look;
}

std::string shown(const FolderLook& look)
{
    std::string text = std::to_string(look.inode) + " " + std::to_string(look.owner) + ":" + std::to_string(look.group)
        + " " + QString::number(look.mode, 8).toStdString();
    for (const auto& [name, value] : look.attributes)
        text += " " + name + "(" + std::to_string(value.size()) + " bytes)";
    return text;
}

// What a team gives a folder it shares: the group nogroup, setgid, an
// attribute of its own and an ACL granting nobody access (the binary form
// the kernel takes: a version, then tag, permissions and id for each entry).
void shareWithTheTeam(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), ::geteuid(), kNobody), 0);
    ASSERT_EQ(::chmod(name.constData(), 02775), 0);
    ASSERT_EQ(::setxattr(name.constData(), "user.team", "render farm", 11, 0), 0) << std::strerror(errno);
    struct __attribute__((packed)) Entry
    {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    struct __attribute__((packed))
    {
        quint32 version = 2;
        Entry entries[5] = { { 0x01, 7, quint32(-1) }, { 0x02, 7, kNobody }, { 0x04, 5, quint32(-1) },
            { 0x10, 7, quint32(-1) }, { 0x20, 5, quint32(-1) } };
    } acl;
    ASSERT_EQ(::setxattr(name.constData(), "system.posix_acl_access", &acl, sizeof acl, 0), 0) << std::strerror(errno);
}

// The inodes of the plain files below folder, links not followed.
QSet<ino_t> fileInodesBelow(const QString& folder)
{
    QSet<ino_t> inodes;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        inodes.insert(statusOf(it.next()).inode);
    return inodes;
}

} // namespace

// A second download writes the result over the files of its folder and
// leaves every folder there that very folder: the result folder and "sub"
// in it, which a team shares (group, setgid, an attribute, an ACL, on ext4;
// what the disk keeps on tmpfs and ntfs-3g), keep their inodes and all the
// team gave them, and hold the new files. Where files change places
// (ext4, tmpfs), the replaced files still wait in the work folder when
// "已下载" is reported, and go after it.
// A second download whose move a client's end cuts short is finished at
// the next start from what the record names as staged: at every file that
// moves in, the record already names the folders it came from, whether the
// result moves in whole or in parts (a disk with few inodes free).
TEST_F(UnpackFolders, TheRecordNamesTheStagedFoldersBeforeAFileMovesIn)
{
    std::map<QString, QByteArray> files;
    for (int i = 0; i < 40; ++i)
        files[QStringLiteral("Cam0%1/pass%2/f%3.png").arg(i % 3).arg(i % 2).arg(i)] = picture;
    const QByteArray archive = TestArchives::archiveOf(files);
    const SmallDisk roomy(64 << 20);
    const SmallDisk fewInodes(64 << 20, 40 + 12 + 10 + OutputWatch::kSlackEntries + 20);
    const struct
    {
        const char* taskId;
        const SmallDisk* disk;
    } cases[] = { { "staged000001", &roomy }, { "staged000002", &fewInodes } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        if (!c.disk->mounted)
            GTEST_SKIP() << "needs root to mount its disks";
        const QString saveDir = c.disk->folder + "/save";
        ASSERT_TRUE(QDir().mkpath(saveDir));
        ASSERT_EQ(unpackResult(saveDir, c.taskId, archive).state, 6);
        int moves = 0;
        QStringList unnamed;
        StagedTree::setMoveHook([&](const QString& relative) {
            ++moves;
            const QString dir = qEnvironmentVariable("VTL_DATA_DIR") + "/unpacking/";
            QStringList staged;
            for (const QString& file : workFolderRecords()) {
                for (const QJsonValue& folder :
                    QJsonDocument::fromJson(TestFiles::readFile(dir + file)).object().value("staged_folders").toArray())
                    staged << folder.toString();
            }
            for (QString folder = RelativePath::parentOf(relative); !folder.isEmpty();
                 folder = RelativePath::parentOf(folder)) {
                if (!staged.contains(folder))
                    unnamed << folder + " (" + relative + ")";
            }
        });
        const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });
        const transmit::DownloadProgress last = unpackResult(saveDir, c.taskId, archive);
        EXPECT_EQ(last.state, 6) << last.errorMessage;
        EXPECT_EQ(moves, 40);
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    }
}

TEST_F(UnpackFolders, ASecondDownloadWritesOverTheFilesAndTheFoldersStay)
{
    QString why;
    const std::unique_ptr<SmallDisk> ext4 = SmallDisk::ext4(64 << 20, why);
    const SmallDisk tmpfs(64 << 20);
    const std::unique_ptr<SmallDisk> ntfs = SmallDisk::ntfs(64 << 20, kNobody, kNobody, why);
    const QByteArray newer = TestFiles::randomBytes(5000);
    const QString work = TestEnv::freshDir("newer_files");
    TestFiles::writeFile(work + "/sub/Cam01.png", newer);
    TestFiles::writeFile(work + "/Cam02.png", newer);
    const QByteArray newerArchive = TestArchives::pack(work, {}, { "sub/Cam01.png", "Cam02.png" });
    const struct
    {
        const char* taskId;
        const SmallDisk* disk;
        bool shared; // the team's group, setgid, attribute and ACL
        bool exchanges; // files change places
    } cases[] = {
        { "again0000001", ext4.get(), true, true },
        { "again0000002", &tmpfs, false, true },
        { "again0000003", ntfs.get(), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        if (!c.disk->mounted)
            GTEST_SKIP() << "needs root to mount its disks";
        const QString saveDir = c.disk->folder + "/save" + c.taskId;
        ASSERT_TRUE(QDir().mkpath(saveDir));
        const QString result = saveDir + "/" + resultDirName(c.taskId);
        ASSERT_EQ(unpackResult(saveDir, c.taskId, shallowArchive).state, 6);
        TestFiles::writeFile(result + "/Cam02.png", "the earlier second camera");
        if (c.shared) {
            shareWithTheTeam(result);
            shareWithTheTeam(result + "/sub");
        }
        const FolderLook folderBefore = lookOf(result);
        const FolderLook subBefore = lookOf(result + "/sub");
        const QSet<ino_t> replaced = fileInodesBelow(result);
        ASSERT_EQ(replaced.size(), 2);
        QSet<ino_t> waitingWhenReported;
        int reportedStates = 0;

        TestFiles::writeFile(saveDir + "/" + c.taskId, newerArchive);
        TaskUnzip task(c.taskId);
        task.zipPath = (saveDir + "/" + c.taskId).toStdString();
        FileIdentity written;
        ASSERT_TRUE(FileIdentity::at(AT_FDCWD, task.zipPath.c_str(), 0, written));
        task.downloaded = written;
        task.taskName = "Room";
        task.camera = "Cam01";
        transmit::DownloadProgress last;
        task.progressCallback = [&](const transmit::DownloadProgress& progress) {
            last = progress;
            if (progress.state != 6)
                return;
            ++reportedStates;
            for (const QString& name : entriesOf(saveDir).filter(".unpacking-"))
                waitingWhenReported += fileInodesBelow(saveDir + "/" + name);
        };
        task.exec();

        EXPECT_EQ(last.state, 6) << last.errorMessage;
        EXPECT_EQ(reportedStates, 1);
        EXPECT_EQ(TestFiles::readFile(result + "/sub/Cam01.png"), newer);
        EXPECT_EQ(TestFiles::readFile(result + "/Cam02.png"), newer);
        EXPECT_EQ(lookOf(result), folderBefore) << shown(lookOf(result)) << " was " << shown(folderBefore);
        EXPECT_EQ(lookOf(result + "/sub"), subBefore) << shown(lookOf(result + "/sub")) << " was " << shown(subBefore);
        if (c.shared) {
            EXPECT_EQ(folderBefore.mode & 07777, mode_t(02775));
            EXPECT_EQ(folderBefore.attributes.count("user.team"), 1u);
            EXPECT_EQ(folderBefore.attributes.count("system.posix_acl_access"), 1u);
        }
        if (c.exchanges) {
            // Each changed places with its newer file (a rename over it
            // would have freed it at once), and is cleared only once the
            // user has his result.
            EXPECT_EQ(waitingWhenReported & replaced, replaced)
                << "replaced files waiting in the work folder when the result was reported: "
                << (waitingWhenReported & replaced).size();
        }
        EXPECT_TRUE(entriesOf(saveDir).filter(".unpacking-").isEmpty()) << entriesOf(saveDir).join(' ').toStdString();
    }
}

// A move cut short by the client's end, into a result folder that the user
// then removed, or that another user swapped for a private folder of the
// user's (in a save folder open to everyone without the sticky bit), before
// the next start. The result folder is known by the identity its record
// keeps, never by its name: a removed one is not made again, and what the
// work folder holds of it goes, but a folder of the user's in it, which
// stays, and he is told; the folder under the name now receives nothing and
// loses nothing, nor does the moved result folder, and the work folder
// stays whole, and he is told. A record of the client before, which kept no
// identity, never makes a removed result folder again from what it set
// aside ("superseded").
TEST_F(UnpackFolders, AResultFolderGoneOrSwappedAfterACutMoveIsNeitherMadeAgainNorFilled)
{
    enum class After {
        Removed,
        RemovedWithAFolderOfTheUsersInStaging,
        Swapped,
        RemovedUnderARecordWithoutIdentity,
    };
    const struct
    {
        const char* taskId;
        After after;
        bool stays; // the work folder
    } cases[] = {
        { "gone00000001", After::Removed, false },
        { "gone00000002", After::RemovedWithAFolderOfTheUsersInStaging, true },
        { "gone00000003", After::Swapped, true },
        { "gone00000004", After::RemovedUnderARecordWithoutIdentity, true },
    };
    QStringList told;
    QStringList texts;
    transmit::InterruptedUnpacks::setNotice([&](const QString& folder, const std::function<void()>& done) {
        told << folder;
        texts << transmit::InterruptedUnpacks::noticeText(folder);
        done();
    });
    const auto noticeGone = qScopeGuard([] { transmit::InterruptedUnpacks::setNotice({}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        if (c.after == After::Swapped && !TestEnv::otherUserReady())
            continue;
        transmit::InterruptedUnpacks::tidyAll();
        told.clear();
        texts.clear();
        const int earlierRecords = workFolderRecords().size();
        const QString saveDir = QDir(TestEnv::freshDir("gone_save")).canonicalPath();
        ASSERT_EQ(::chmod(QFile::encodeName(saveDir).constData(), 0777), 0);
        const QString result = saveDir + "/" + resultDirName(c.taskId);
        const QString work = saveDir + "/" + leaveBehind(saveDir, c.taskId, nullptr, resultDirName(c.taskId));
        // Cut as "sub/f.png" had changed places with its newer file and
        // "c.png" had not yet.
        TestFiles::writeFile(result + "/a.png", "new a");
        TestFiles::writeFile(result + "/sub/f.png", "new f");
        TestFiles::writeFile(result + "/c.png", "old c");
        TestFiles::writeFile(work + "/unpacked/sub/f.png", "old f");
        TestFiles::writeFile(work + "/unpacked/c.png", "new c");
        if (c.after == After::RemovedUnderARecordWithoutIdentity) {
            // The client before let the result folder give its place whole.
            recordOfTheLastClient(Filepath::base(work));
            TestFiles::writeFile(work + "/superseded/j.png", "old j");
            TestFiles::writeFile(work + "/superseded/notes.txt", "the user's notes");
        } else {
            moveBegan(work, { "sub" });
        }
        if (c.after == After::RemovedWithAFolderOfTheUsersInStaging)
            TestFiles::writeFile(work + "/unpacked/g.png/keep.txt", "the user's own");
        const QStringList workBefore = placesOf(work, "old f") + placesOf(work, "new c");
        if (c.after == After::Swapped) {
            TestFiles::writeFile(saveDir + "/project/c.png", "the user's c");
            TestFiles::writeFile(saveDir + "/project/scene.max", "the user's scene");
            ASSERT_EQ(::chmod(QFile::encodeName(saveDir + "/project").constData(), 0700), 0);
            QString output;
            ASSERT_TRUE(
                runAsNobody("mv \"$1\" \"$1.moved\" && mv \"$2\" \"$1\"", { result, saveDir + "/project" }, output))
                << output.toStdString();
        } else {
            ASSERT_TRUE(QDir(result).removeRecursively());
        }

        transmit::InterruptedUnpacks::tidyAll();

        if (c.after == After::Swapped) {
            EXPECT_EQ(entriesOf(result).join(' ').toStdString(), "c.png scene.max");
            EXPECT_EQ(TestFiles::readFile(result + "/c.png"), "the user's c");
            EXPECT_EQ(TestFiles::readFile(result + "/scene.max"), "the user's scene");
            EXPECT_EQ(entriesOf(result + ".moved").join(' ').toStdString(), "a.png c.png sub");
            EXPECT_EQ(TestFiles::readFile(result + ".moved/c.png"), "old c");
            EXPECT_EQ(TestFiles::readFile(result + ".moved/sub/f.png"), "new f");
            EXPECT_EQ(placesOf(work, "old f") + placesOf(work, "new c"), workBefore) << "the work folder stays whole";
        } else {
            EXPECT_FALSE(QFileInfo::exists(result)) << "made again";
        }
        if (c.after == After::RemovedWithAFolderOfTheUsersInStaging) {
            EXPECT_EQ(TestFiles::readFile(work + "/unpacked/g.png/keep.txt"), "the user's own");
            EXPECT_FALSE(QFileInfo::exists(work + "/unpacked/c.png")) << "the result's own files go";
        }
        if (c.after == After::RemovedUnderARecordWithoutIdentity) {
            EXPECT_EQ(TestFiles::readFile(work + "/superseded/j.png"), "old j");
            EXPECT_EQ(TestFiles::readFile(work + "/superseded/notes.txt"), "the user's notes");
        }
        EXPECT_EQ(QFileInfo::exists(work), c.stays);
        EXPECT_EQ(told, c.stays ? QStringList { work } : QStringList {});
        if (c.stays && c.after != After::RemovedUnderARecordWithoutIdentity) {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_NE(texts.front().indexOf(QStringLiteral("结果文件夹已被删除、移走或换成了其他文件夹")), -1)
                << texts.front().toStdString();
        }
        EXPECT_EQ(workFolderRecords().size(), earlierRecords) << "forgotten once he is told";
    }
}

// A folder of the user's that came out of the result folder in this
// session's move and could not go back waits in the work folder's
// "replaced": the work folder stays, the user is told in words of this
// session, and its record goes once he has been told.
TEST_F(UnpackFolders, AFolderOfTheUsersSetAsideInTheMoveKeepsTheWorkFolder)
{
    const QString saveDir = QDir(TestEnv::freshDir("aside_save")).canonicalPath();
    const int earlierRecords = workFolderRecords().size();
    std::vector<std::unique_ptr<transmit::UnpackFolders>> held;
    const QString work = saveDir + "/" + leaveBehind(saveDir, "aside0000001", &held, resultDirName("aside0000001"));
    TestFiles::writeFile(work + "/unpacked/sub/Cam01.png", "the result's own");
    TestFiles::writeFile(work + "/replaced/sub/Cam01.png/keep.txt", "the user's own");
    QStringList texts;
    transmit::InterruptedUnpacks::setNotice([&](const QString& folder, const std::function<void()>& done) {
        texts << transmit::InterruptedUnpacks::noticeText(folder);
        done();
    });
    const auto noticeGone = qScopeGuard([] { transmit::InterruptedUnpacks::setNotice({}); });

    held.front()->finish(StagedTree::Step::Done);

    EXPECT_EQ(TestFiles::readFile(work + "/replaced/sub/Cam01.png/keep.txt"), "the user's own");
    EXPECT_FALSE(QFileInfo::exists(work + "/unpacked")) << "the result's own copy goes";
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.front(),
        transmit::InterruptedUnpacks::noticeText(work, transmit::InterruptedUnpacks::Moment::ThisSession));
    EXPECT_EQ(workFolderRecords().size(), earlierRecords);
}

namespace {

// A second download that goes in parts, on a disk of its own (root only),
// and what the user is told of kept files meanwhile.
struct SecondDownloadInParts
{
    SecondDownloadInParts()
    {
        QDir().mkpath(saveDir);
        transmit::InterruptedUnpacks::setNotice([this](const QString& folder, const std::function<void()>& done) {
            told << folder;
            done();
        });
    }
    ~SecondDownloadInParts() { transmit::InterruptedUnpacks::setNotice({}); }

    // As the task taskId: an earlier result of "Cam01_a.png", "Cam01_b.png"
    // and a frame of 16 MiB, "Cam01_c.png", then the archive (zip) of the
    // newer small frames, the same large one and "Cam02/late.png" of content
    // late, with a byte of late changed where damaged, written under taskId
    // with 12 MiB left free beside it: the small frames go first, then the
    // large one alone, then "Cam02/late.png". The archive's bytes.
    QByteArray lay(const QString& taskId, const QByteArray& late, bool damaged) const
    {
        const QStringList stored { "-tzip", "-mx0" };
        std::map<QString, QByteArray> files { { "Cam01_a.png", "the first a" }, { "Cam01_b.png", "the first b" },
            { "Cam01_c.png", QByteArray(16 << 20, '\0') } };
        EXPECT_EQ(unpackResult(saveDir, taskId, TestArchives::archiveOf(files, QString(), stored)).state, 6);
        files["Cam01_a.png"] = "the second a";
        files["Cam01_b.png"] = "the second b";
        files["Cam02/late.png"] = late;
        QByteArray archive = TestArchives::archiveOf(files, QString(), stored);
        const int at = archive.indexOf(late) + late.size() / 2;
        EXPECT_GE(at, late.size() / 2);
        if (damaged)
            archive[at] = char(archive[at] ^ 0x55);
        TestFiles::writeFile(saveDir + "/" + taskId, archive);
        EXPECT_TRUE(disk.leaveFree(12 << 20));
        return archive;
    }

    // That the parts before the last moved into the result folder of taskId,
    // nothing of the last did, no work folder is left and the user was told
    // of no file of his kept.
    void expectPartsBeforeTheLast(const QString& taskId) const
    {
        const QString result = saveDir + "/" + resultDirName(taskId);
        EXPECT_EQ(TestFiles::readFile(result + "/Cam01_a.png"), "the second a");
        EXPECT_EQ(TestFiles::readFile(result + "/Cam01_b.png"), "the second b");
        EXPECT_EQ(QFileInfo(result + "/Cam01_c.png").size(), 16 << 20);
        EXPECT_FALSE(QFileInfo::exists(result + "/Cam02"));
        EXPECT_TRUE(entriesOf(saveDir).filter(".unpacking-").isEmpty()) << entriesOf(saveDir).join(' ').toStdString();
        EXPECT_TRUE(told.isEmpty()) << told.join(' ').toStdString();
        EXPECT_EQ(workFolderRecords().size(), earlierRecords);
    }

    const SmallDisk disk { 64 << 20 };
    const QString saveDir = disk.folder + "/save";
    const int earlierRecords = workFolderRecords().size();
    QStringList told;
};

} // namespace

// A second download in parts whose last part fails to unpack, its entry
// damaged. What the parts before moved in stays, nothing of the failed part
// lands, and its folder "Cam02", which the work folder then holds, is known
// for the client's own: the work folder goes and the user is told of no file
// of his kept.
TEST_F(UnpackFolders, ALaterPartThatFailsToUnpackLeavesNoWorkFolderBehind)
{
    SecondDownloadInParts parts;
    if (!parts.disk.mounted)
        GTEST_SKIP() << "needs root to mount its disks";
    const QByteArray archive = parts.lay("later0000001", "the second late frame " + TestFiles::randomBytes(4000), true);

    const transmit::DownloadProgress last = unpackResult(parts.saveDir, "later0000001", archive);

    EXPECT_EQ(last.state, 5);
    parts.expectPartsBeforeTheLast("later0000001");
}

// The child's part of the next test: the second download in parts that the
// parent laid out in the save folder it names, with the parent's data root;
// the archiver (the real one) unpacks each part, and having unpacked the
// last, "Cam02/late.png", says so and waits to be killed (its listings by
// names go on).
TEST(UnpackFoldersChild, UnpacksInPartsUntilKilled)
{
    const QString saveDir = qEnvironmentVariable(kChildSaveDirVariable);
    if (saveDir.isEmpty())
        GTEST_SKIP()
            << "the child's part of UnpackFolders.AClientKilledAsALaterPartUnpacksLeavesNoFolderTakenForTheUsers";
    TestEnv::setEnv("VTL_DATA_DIR", qEnvironmentVariable(kChildDataDirVariable));
    RunnerFakes::appDirWithScript("7z/vtl_7z",
        "7zz \"$@\" || exit\n"
        "for a; do case \"$a\" in @*) list=${a#@} ;; x) unpacking=1 ;; esac; done\n"
        "[ -n \"$unpacking\" ] && [ -n \"$list\" ] && grep -q Cam02 \"$list\" || exit 0\n"
        "echo $$ > \"$VTL_TEST_LEFTOVER_SAVE_DIR/../archiver.new\"\n"
        "mv \"$VTL_TEST_LEFTOVER_SAVE_DIR/../archiver.new\" \"$VTL_TEST_LEFTOVER_SAVE_DIR/../archiver.pid\"\n"
        "exec sleep 300");
    unpackResult(saveDir, "killed000002", TestFiles::readFile(saveDir + "/killed000002"));
}

// A client ended outright (kill -9, a log-out) while the last part of a
// second download in parts unpacked, its new folder "Cam02" in the work
// folder: the record names it among the staged folders before that part
// unpacks, so the next start takes it for the client's own, not for a
// folder of the user's. The work folder goes, the user is told of no file
// of his kept, and the result holds the parts before, the archive stays for
// the next download.
TEST_F(UnpackFolders, AClientKilledAsALaterPartUnpacksLeavesNoFolderTakenForTheUsers)
{
    SecondDownloadInParts parts;
    if (!parts.disk.mounted)
        GTEST_SKIP() << "needs root to mount its disks";
    parts.lay("killed000002", "the second late frame", false);
    QByteArray childOutput;
    ASSERT_TRUE(killedAsItUnpacks(parts.saveDir, "UnpacksInPartsUntilKilled", childOutput)) << childOutput.constData();
    const QStringList leftovers = entriesOf(parts.saveDir).filter(".killed000002.unpacking-");
    ASSERT_EQ(leftovers.size(), 1) << entriesOf(parts.saveDir).join(' ').toStdString() << childOutput.constData();
    ASSERT_TRUE(QFileInfo::exists(parts.saveDir + "/" + leftovers[0] + "/unpacked/Cam02/late.png"));

    transmit::InterruptedUnpacks::tidyAll();

    parts.expectPartsBeforeTheLast("killed000002");
    EXPECT_TRUE(QFileInfo::exists(parts.saveDir + "/killed000002")) << "the archive, for the next download";
}
