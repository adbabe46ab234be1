// The tray client killed outright (SIGKILL) at moments when it starts
// children of its own (picture decoders, the archiver, the transfer
// programs): none of them, and no copy of the client, stays behind holding
// what it held, and the next start logs in by itself.
#include "client_process_fixture.h"
#include "output_watch.h"
#include "protocol.pb.h"
#include "s3rver_server.h"
#include "session_world.h"
#include "settings.h"
#include "small_disk.h"
#include "stalling_server.h"
#include "task_book.h"
#include "test_env.h"
#include "test_pictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stand-in's adverts and the account's avatar, ordinary pictures served
// under /files/, so that each start of the client starts a row of decoders.
SessionWorld::Tune withOrdinaryPictures(const QStringList& adverts)
{
    const std::vector<Picture> pictures {
        { "photo.png", TestPictures::withPhotoChunks(TestPictures::png16(400, 300)), nullptr },
        { "camera.jpg", TestPictures::cameraJpeg(3000, 2000, true), nullptr },
    };
    return withAdverts(adverts, writtenFolder("served", pictures));
}

} // namespace

// Killed at a moment of its first seconds after its log-in, while the
// decoders of a row of adverts and of the avatar start, the client leaves
// nothing of its own running, no copy of itself included, and the next
// start logs in by itself.
TEST(ClientProcess, KilledAfterItsLogInItLeavesNothingRunningAndLogsInAgain)
{
    QStringList adverts;
    for (int i = 0; i < 4; ++i)
        adverts << "photo.png"
                << "camera.jpg";
    SessionWorld world(withOrdinaryPictures(adverts));
    changeAccount(world, { { "avatar", served(world, "photo.png") } });
    ClientProcess client(world, "killed");
    std::mt19937 random(std::random_device {}());
    for (int loop = 0; loop < clientKillLoops(10); ++loop) {
        SCOPED_TRACE(loop);
        client.start({ "runas" });
        ASSERT_TRUE(TestEnv::waitUntil([&] { return client.loginAnswer().value("is_login").toBool(); }))
            << client.process.readAll().right(3000).toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 2000));
        if (!killLeavesNothing(client))
            break;
    }
}

namespace {

// The names of the programs running with the client's data root in their
// environment, its children among them ("vtl_7z", "vtl_uploader"...).
QStringList runningFor(const ClientProcess& client)
{
    QStringList names;
    for (int pid : TestEnv::processesWith("VTL_DATA_DIR=" + client.dataRoot.toLocal8Bit()))
        names << QString::fromUtf8(programOf(pid));
    return names;
}

// A stand-in with object storage (a real S3 server), whose results carry
// files of random bytes (by default enough for a moment's download and
// unpacking); the clients made after it find the archiver and the transfer
// programs in their application folder.
class TransferWorld
{
public:
    static constexpr int kExtraFiles = 400;
    static constexpr int kExtraBytes = 64 << 10;

    explicit TransferWorld(int extraFiles = kExtraFiles, int extraBytes = kExtraBytes)
        : extraFiles(extraFiles)
        , extraBytes(extraBytes)
    {
        TestEnv::useAppDir(TestEnv::freshDir("app_with_transfers"));
        started = s3.start("vantrel-result")
            && s3.request("PUT", s3.endpoint() + "/vantrel-upload").status == 200;
        EXPECT_TRUE(started) << s3.errorText().toStdString();
        world = std::make_unique<SessionWorld>([this](render_standin::StandinConfig& config) {
            config.storage.endpoint = s3.endpoint();
            config.extraResultFiles = this->extraFiles;
            config.extraResultBytes = this->extraBytes;
        });
        // The log upload and the update check of each start go to the
        // stand-in and the S3 server too, done in a moment, instead of
        // retrying a host that is not there.
        setServiceConfig("UPDATE_BASE_URL", world->service().addresses().webBase());
        const struct
        {
            const char* key;
            QString value;
        } logStorage[] = { { "LOG_OSS_ENDPOINT", s3.endpoint() }, { "LOG_OSS_BUCKET", "vantrel-log" },
            { "LOG_OSS_ACCESS_KEY_ID", s3.accessKey() }, { "LOG_OSS_ACCESS_KEY_SECRET", s3.secretKey() },
            { "LOG_OSS_REGION", s3.region() } };
        for (const auto& setting : logStorage)
            setServiceConfig(setting.key, setting.value);
        started = started && s3.request("PUT", s3.endpoint() + "/vantrel-log").status == 200;
    }

    const int extraFiles;
    const int extraBytes;
    S3rverServer s3;
    bool started = false;
    std::unique_ptr<SessionWorld> world;
};

// What the moments of the kills found running, for the log of a long run.
class KillMoments
{
public:
    void note(const QStringList& running, const QStringList& watched)
    {
        QStringList seen;
        for (const QString& program : watched)
            if (running.contains(program))
                seen << program;
        ++counts[seen.isEmpty() ? QStringLiteral("none of them") : seen.join('+')];
    }
    void print(const char* what) const
    {
        std::printf("%s:", what);
        for (auto i = counts.begin(); i != counts.end(); ++i)
            std::printf(" %d with %s running;", i.value(), qPrintable(i.key()));
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    QMap<QString, int> counts;
};

// A random moment in the first `span` from now, at least a millisecond.
std::chrono::milliseconds randomMoment(std::mt19937& random, std::chrono::milliseconds span)
{
    return std::chrono::milliseconds(1 + random() % std::max<qint64>(1, span.count()));
}

bool loggedIn(ClientProcess& client)
{
    return TestEnv::waitUntil([&] { return client.loginAnswer().value("is_login").toBool(); });
}

bool runsOneOf(const ClientProcess& client, const QStringList& programs)
{
    const QStringList running = runningFor(client);
    return std::any_of(programs.begin(), programs.end(), [&](const QString& p) { return running.contains(p); });
}

// A scene of random bytes (which do not shrink when packed) for the plug-in
// stand-in to hand over; the stand-in copies it into a temporary folder of
// its own for each hand-over.
class Scene
{
public:
    explicit Scene(int megabytes)
    {
        QFile max(dir + "/room.max");
        EXPECT_TRUE(max.open(QIODevice::WriteOnly));
        std::mt19937 bytes(7);
        for (int i = 0; i < megabytes; ++i) {
            QByteArray mb(1 << 20, Qt::Uninitialized);
            std::generate(mb.begin(), mb.end(), [&] { return char(bytes()); });
            max.write(mb);
        }
    }

    void handOver(const ClientProcess& client, QProcess& standin) const
    {
        QProcessEnvironment plugin = client.environment;
        plugin.insert("TMPDIR", copies);
        standin.setProcessEnvironment(plugin);
        standin.start(TestEnv::binDir() + "/max_plugin_standin",
            { "--timeout", "30000", "submit", dir, "room.max", "Cam01" });
    }
    void removeCopies() const
    {
        QDir(copies).removeRecursively();
        QDir().mkpath(copies);
    }

private:
    const QString dir = TestEnv::freshDir("scene");
    const QString copies = TestEnv::freshDir("scene_copies");
};

} // namespace

// An upload whose object storage accepts the connection and never answers
// holds the upload program until its try gives up: killed then, the client
// leaves it not running all the same.
TEST(ClientProcess, KilledWhileItsUploadHangsItLeavesNoUploadProgramRunning)
{
    TestEnv::useAppDir(TestEnv::freshDir("app_with_transfers"));
    StallingServer storage;
    SessionWorld world([&](render_standin::StandinConfig& config) { config.storage.endpoint = storage.url(QString()); });
    ClientProcess client(world, "killed_hanging_upload");
    // Ten minutes before a try gives up: the program would otherwise end at
    // its first line after the first one, which the dead client's pipe no
    // longer takes.
    client.environment.insert("VTL_TRANSFER_STALL_TIMEOUT_MS", "600000");
    const Scene scene(1);
    client.start({ "runas" });
    ASSERT_TRUE(loggedIn(client)) << client.process.readAll().right(3000).toStdString();
    QProcess standin;
    scene.handOver(client, standin);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return storage.connections() > 0 && runsOneOf(client, { "vtl_uploader" }); }))
        << client.process.readAll().right(3000).toStdString();
    ::kill(pid_t(client.process.processId()), SIGKILL);
    standin.waitForFinished(-1);
    EXPECT_TRUE(killLeavesNothing(client));
}

// The plug-in stand-in hands over a scene of some megabytes, which the
// client packs with the archiver and stores with the upload program; killed
// at a moment while they run, the client leaves neither of them running
// (nor a copy of itself), and the next start logs in by itself.
TEST(ClientProcess, KilledWhileItPacksAndUploadsItLeavesNothingRunningAndLogsInAgain)
{
    TransferWorld transfer;
    ASSERT_TRUE(transfer.started);
    SessionWorld& world = *transfer.world;
    ClientProcess client(world, "killed_packing");
    const Scene scene(24);
    const QStringList watched = { "vtl_7z", "vtl_uploader" };
    auto handOver = [&](QProcess& standin) {
        scene.handOver(client, standin);
        return TestEnv::waitUntil([&] { return runsOneOf(client, watched); });
    };

    // One hand-over as it goes undisturbed tells how long packing and
    // uploading take here: the kills fall in that span.
    client.start({ "runas" });
    ASSERT_TRUE(loggedIn(client));
    QProcess standin;
    const int reports = world.recorded("rpcQNUploadSucceedNotify").size();
    QElapsedTimer took;
    ASSERT_TRUE(handOver(standin)) << client.process.readAll().right(3000).toStdString();
    took.start();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return world.recorded("rpcQNUploadSucceedNotify").size() > reports; }))
        << client.process.readAll().right(3000).toStdString();
    const std::chrono::milliseconds span(took.elapsed());
    standin.waitForFinished(-1);
    std::printf("packing and uploading took %lld ms\n", qint64(span.count()));

    std::mt19937 random(std::random_device {}());
    KillMoments moments;
    for (int loop = 0; loop < clientKillLoops(4); ++loop) {
        SCOPED_TRACE(loop);
        if (loop > 0) {
            client.start({ "runas" });
            ASSERT_TRUE(loggedIn(client)) << client.process.readAll().right(3000).toStdString();
        }
        ASSERT_TRUE(handOver(standin)) << client.process.readAll().right(3000).toStdString();
        std::this_thread::sleep_for(randomMoment(random, span));
        moments.note(runningFor(client), watched);
        ::kill(pid_t(client.process.processId()), SIGKILL);
        // The plug-in stand-in carries the data root too; it ends once its
        // client is gone.
        standin.waitForFinished(-1);
        if (!killLeavesNothing(client))
            break;
        scene.removeCopies();
    }
    moments.print("kills while packing and uploading");
    client.start({ "runas" });
    EXPECT_TRUE(loggedIn(client)) << client.process.readAll().right(3000).toStdString();
    killLeavesNothing(client);
}

namespace {

// Whether the result folder holds all the result of a task, as the stand-in
// made it: the camera's picture and every extra file whole.
bool wholeResult(
    const QString& folder, int extraFiles = TransferWorld::kExtraFiles, int extraBytes = TransferWorld::kExtraBytes)
{
    const QDir dir(folder);
    if (dir.entryList({ "*.png" }, QDir::Files).isEmpty())
        return false;
    for (int i = 1; i <= extraFiles; ++i)
        if (QFileInfo(dir.filePath(QStringLiteral("extra_%1.bin").arg(i))).size() != extraBytes)
            return false;
    return true;
}

// The tasks the client's settings store names as downloaded, and whether
// each one's folder holds its whole result; the others stay to be
// downloaded again.
struct Downloads
{
    QStringList done;
    QStringList half; // named as downloaded, not whole
};

Downloads downloadsOf(const ClientProcess& client, const QStringList& tasks)
{
    Downloads downloads;
    Settings store(client.dataRoot + "/settings");
    EXPECT_TRUE(store.open());
    for (const QString& task : tasks) {
        QString folder;
        if (!store.getDownloadRecord(task, folder))
            continue;
        downloads.done << task;
        if (!wholeResult(folder))
            downloads.half << task + ": " + folder;
    }
    return downloads;
}

// Waits until the running client names every task as downloaded; its
// settings store is looked at only now and then, beside the client's own
// writes.
bool waitForDownloads(const ClientProcess& client, const QStringList& tasks)
{
    QElapsedTimer lastLook;
    return TestEnv::waitUntil([&] {
        if (lastLook.isValid() && lastLook.elapsed() < 200)
            return false;
        lastLook.start();
        return downloadsOf(client, tasks).done.size() == tasks.size();
    });
}

// A finished task of the world's account, its result stored: the test's own
// session opens it and reports its upload (logging in anew each time, since
// the client's log-in ends the one before); empty when it did not finish.
QString finishedTask(SessionWorld& world)
{
    if (!world.loginDefault())
        return QString();
    const QString task = world.submitTask();
    auto finished = [&] {
        const auto found = world.service().tasks().find(task);
        return found && found->state == protocol::TaskState_ResultUploadSucceed;
    };
    for (int step = 0; step < 20 && !finished(); ++step)
        world.step();
    return finished() ? task : QString();
}

} // namespace

// A remembered user's client downloads and unpacks the results of finished
// tasks by itself; killed at a moment while the download program or the
// archiver runs, it leaves neither running, never names a result as
// downloaded whose folder is not whole, keeps the results it had, and a
// later start downloads what was cut off again.
TEST(ClientProcess, KilledWhileItDownloadsAndUnpacksItLosesNothingAndDownloadsAgain)
{
    TransferWorld transfer;
    ASSERT_TRUE(transfer.started);
    SessionWorld& world = *transfer.world;
    ClientProcess client(world, "killed_unpacking");
    QStringList tasks;
    auto finishTask = [&] {
        const QString task = finishedTask(world);
        ASSERT_FALSE(task.isEmpty());
        tasks << task;
    };
    const QStringList watched = { "vtl_downloader", "vtl_7z" };
    auto downloading = [&] { return TestEnv::waitUntil([&] { return runningFor(client).contains("vtl_downloader"); }); };

    // One result as it goes undisturbed tells how long downloading and
    // unpacking take here: the kills fall in that span.
    finishTask();
    client.start({ "runas" });
    ASSERT_TRUE(downloading()) << client.process.readAll().right(3000).toStdString();
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(waitForDownloads(client, tasks)) << client.process.readAll().right(3000).toStdString();
    const std::chrono::milliseconds span(took.elapsed());
    std::printf("downloading and unpacking took %lld ms\n", qint64(span.count()));
    ASSERT_TRUE(killLeavesNothing(client));
    ASSERT_TRUE(downloadsOf(client, tasks).half.isEmpty());

    std::mt19937 random(std::random_device {}());
    KillMoments moments;
    for (int loop = 0; loop < clientKillLoops(4); ++loop) {
        SCOPED_TRACE(loop);
        // A new result only once the ones before are in: a kill leaves its
        // task to the next start.
        if (downloadsOf(client, tasks).done.size() == tasks.size())
            finishTask();
        client.start({ "runas" });
        ASSERT_TRUE(loggedIn(client)) << client.process.readAll().right(3000).toStdString();
        ASSERT_TRUE(downloading()) << client.process.readAll().right(3000).toStdString();
        std::this_thread::sleep_for(randomMoment(random, span));
        moments.note(runningFor(client), watched);
        if (!killLeavesNothing(client))
            break;
        const Downloads downloads = downloadsOf(client, tasks);
        ASSERT_TRUE(downloads.half.isEmpty()) << downloads.half.join('\n').toStdString();
    }
    moments.print("kills while downloading and unpacking");

    // The next start downloads whatever the kills cut off.
    client.start({ "runas" });
    EXPECT_TRUE(waitForDownloads(client, tasks)) << client.process.readAll().right(3000).toStdString();
    killLeavesNothing(client);
    const Downloads downloads = downloadsOf(client, tasks);
    EXPECT_EQ(downloads.done.size(), tasks.size());
    EXPECT_TRUE(downloads.half.isEmpty()) << downloads.half.join('\n').toStdString();
}

namespace {

// Kills a process at the count-th change of the kinds in mask (IN_MOVED_TO:
// the result's files arrive by rename; IN_DELETE: the work folder is
// cleared) of an entry in a folder, named name when one is given, from a
// thread of its own that waits on the kernel's notices: the kill falls
// within a few changes of that moment however busy the machine is.
class KillAtMove
{
public:
    KillAtMove(const QString& folder, const QByteArray& name, uint32_t mask, int count, pid_t pid)
        : notices(::inotify_init1(IN_CLOEXEC))
        , stop(::eventfd(0, EFD_CLOEXEC))
    {
        EXPECT_GE(::inotify_add_watch(notices, QFile::encodeName(folder).constData(), mask), 0);
        watcher = std::thread([this, name, count, pid] {
            alignas(inotify_event) char buffer[64 * 1024];
            int seen = 0;
            pollfd waits[] = { { notices, POLLIN, 0 }, { stop, POLLIN, 0 } };
            while (::poll(waits, 2, -1) >= 0 && !(waits[1].revents & POLLIN)) {
                const ssize_t n = ::read(notices, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (name.isEmpty() || (event->len > 0 && name == event->name))
                        ++seen;
                    at += ssize_t(sizeof(inotify_event)) + event->len;
                }
                if (seen >= count) {
                    ::kill(pid, SIGKILL);
                    fired = true;
                    return;
                }
            }
        });
    }
    ~KillAtMove()
    {
        const quint64 one = 1;
        EXPECT_EQ(::write(stop, &one, sizeof one), ssize_t(sizeof one));
        watcher.join();
        ::close(notices);
        ::close(stop);
    }

    std::atomic<bool> fired { false };

private:
    const int notices;
    const int stop;
    std::thread watcher;
};

// The inodes of the files directly in a folder, by name.
QHash<QString, ino_t> inodesIn(const QString& folder)
{
    QHash<QString, ino_t> inodes;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(file.filePath()).constData(), &info) == 0)
            inodes.insert(file.fileName(), info.st_ino);
    }
    return inodes;
}

// The client's settings store, as a test changes it while the client is not
// running: its download record of a task, written or removed.
void setDownloadRecord(const ClientProcess& client, const QString& task, const QString& folder)
{
    {
        QSqlDatabase store = QSqlDatabase::addDatabase("QSQLITE", "records");
        store.setDatabaseName(client.dataRoot + "/settings");
        ASSERT_TRUE(store.open());
        QSqlQuery query(store);
        if (folder.isEmpty()) {
            query.prepare("DELETE FROM task_download_record WHERE task_id = ?");
            query.addBindValue(task);
        } else {
            query.prepare("INSERT OR REPLACE INTO task_download_record (task_id, save_path) VALUES (?, ?)");
            query.addBindValue(task);
            query.addBindValue(folder);
        }
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("records");
}

// The lines of the clients' logs (in the application folder) that hold text.
int logLinesWith(const QString& text)
{
    int lines = 0;
    const QDir logs(qEnvironmentVariable("VTL_APP_DIR") + "/log");
    for (const QString& name : logs.entryList({ "*_I_*" }, QDir::Files)) {
        QFile log(logs.filePath(name));
        if (log.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(log.readAll()).count(text);
    }
    return lines;
}

// What a folder holds, hidden entries included.
QStringList entriesOf(const QString& folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

} // namespace

// The user downloads a result he has again, into its folder on an NTFS disk
// mounted for another owner and on ext4, and the client is killed at a
// random moment while its files replace the earlier ones one by one, the
// folder holding files of the user's too or nothing else. The next start
// (the download record of the first download still there, so nothing is
// downloaded) finishes the cut move; it is killed too, every other time, at
// a random moment of clearing what the cut move left, and the start after
// it ends the work. Then the result is whole, the result folder is the one
// the user had, nothing hidden of the client's own is in the save folder
// and no record of it, and every file of the user's is where it was.
// VTL_CLIENT_KILL_LOOPS sets how many kills each disk takes.
TEST(ClientProcess, KilledWhileASecondDownloadMovesInTheNextStartLeavesTheResultWhole)
{
    // Files of two ext4 units: a third of the result is then well below
    // the room of the whole result beside the unpacking's margin.
    constexpr int kFiles = 3000;
    constexpr int kBytes = 8 << 10;
    TransferWorld transfer(kFiles, kBytes);
    ASSERT_TRUE(transfer.started);
    SessionWorld& world = *transfer.world;
    const struct
    {
        const char* name;
        bool ntfs;
    } disks[] = { { "ntfs-3g, 64 KiB clusters, another owner's", true }, { "ext4", false } };
    // One task for both disks: the second disk's client, logged in as the
    // same user, would download a task of the first disk's by itself too.
    const QString task = finishedTask(world);
    ASSERT_FALSE(task.isEmpty());
    std::mt19937 random(std::random_device {}());
    for (const auto& d : disks) {
        SCOPED_TRACE(d.name);
        QString why;
        const std::unique_ptr<SmallDisk> disk = d.ntfs ? SmallDisk::ntfs(qint64(1) << 30, 65534, 65534, why, 65536)
                                                       : SmallDisk::ext4(qint64(512) << 20, why);
        if (!disk->mounted)
            GTEST_SKIP() << why.toStdString();
        const QString saveDir = disk->folder + "/save";
        ASSERT_TRUE(QDir().mkpath(saveDir));
        ClientProcess client(world, d.ntfs ? "second_ntfs" : "second_ext4");
        {
            Settings store(client.dataRoot + "/settings");
            ASSERT_TRUE(store.open());
            store.setDefaultSavePath(saveDir);
        }
        const SmallDisk::Free empty = disk->free();
        client.start({ "runas" });
        ASSERT_TRUE(waitForDownloads(client, { task })) << client.process.readAll().right(3000).toStdString();
        ASSERT_TRUE(killLeavesNothing(client));
        QString result;
        {
            Settings store(client.dataRoot + "/settings");
            ASSERT_TRUE(store.open() && store.getDownloadRecord(task, result));
        }
        ASSERT_TRUE(wholeResult(result, kFiles, kBytes));
        // From now on the disk has room for the archive and a third of the
        // result beside the margin, not for the result a second time: each
        // download goes in three parts or four (of a solid 7z, which the
        // parts read from its start each time, as many as its bound takes).
        const qint64 resultTakes = empty.bytes - disk->free().bytes;
        const qint64 archiveAtMost = qint64(kFiles) * kBytes + (1 << 20);
        ASSERT_TRUE(disk->leaveFree(archiveAtMost + OutputWatch::kSlackBytes + resultTakes / 3));
        const int inPartsBefore = logLinesWith("分批解压");
        std::map<QString, QByteArray> users { { saveDir + "/project/scene.max", "the user's scene" } };
        const std::map<QString, QByteArray> inResult { { result + "/notes.txt", "the user's notes" },
            { result + "/mine/keep.txt", "the user's own" } };

        QMap<QString, int> landed;
        for (int loop = 0; loop < clientKillLoops(2) * 2; ++loop) {
            SCOPED_TRACE(loop);
            // With files of the user's in the result folder, and without.
            const bool usersToo = loop % 2 == 0;
            if (usersToo)
                users.insert(inResult.begin(), inResult.end());
            for (const auto& [path, content] : inResult) {
                if (!usersToo) {
                    users.erase(path);
                    QFile::remove(path);
                    QDir().rmdir(QFileInfo(path).path());
                }
            }
            for (const auto& [path, content] : users) {
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
            const QStringList saved = entriesOf(saveDir);
            const QHash<QString, ino_t> before = inodesIn(result);
            struct stat folderBefore
            {
            };
            ASSERT_EQ(::lstat(QFile::encodeName(result).constData(), &folderBefore), 0);
            // The record removed: the client downloads the task again by
            // itself, as a user's "重新下载" would.
            setDownloadRecord(client, task, QString());
            client.start({ "runas" });
            const int at = 1 + int(random() % (kFiles + 1));
            {
                const KillAtMove killer(result, QByteArray(), IN_MOVED_TO, at, pid_t(client.process.processId()));
                EXPECT_TRUE(TestEnv::waitUntil([&] { return killer.fired.load(); }, std::chrono::minutes(5)))
                    << client.process.readAll().right(3000).toStdString();
            }
            ASSERT_TRUE(killLeavesNothing(client));
            const QHash<QString, ino_t> after = inodesIn(result);
            int replaced = 0;
            for (auto i = before.begin(); i != before.end(); ++i)
                replaced += after.value(i.key()) != i.value() ? 1 : 0;
            ++landed[replaced == kFiles + 1 ? "after the last file"
                    : replaced > 0          ? "with files left to replace"
                                            : "before the first file"];
            std::printf("kill at the %d-th file moved in: %d of %d files replaced\n", at, replaced, kFiles + 1);

            // The next start, with the record as a user's download of the
            // task keeps it; every other time killed as it clears the files
            // the cut move replaced, which wait in the work folder.
            setDownloadRecord(client, task, result);
            QString waiting;
            for (const QString& name : entriesOf(saveDir).filter(".unpacking-"))
                waiting = saveDir + "/" + name + "/unpacked";
            const int inStaging = QDir(waiting).entryList(QDir::Files).size();
            if (loop % 4 < 2 && inStaging > 1) {
                client.start({ "runas" });
                const int clearedAt = 1 + int(random() % (inStaging - 1));
                {
                    const KillAtMove killer(
                        waiting, QByteArray(), IN_DELETE, clearedAt, pid_t(client.process.processId()));
                    EXPECT_TRUE(TestEnv::waitUntil([&] { return killer.fired.load(); }, std::chrono::minutes(5)))
                        << client.process.readAll().right(3000).toStdString();
                }
                ASSERT_TRUE(killLeavesNothing(client));
                ++landed["the next start killed as it cleared"];
                std::printf("next start killed at the %d-th of %d files cleared\n", clearedAt, inStaging);
            }
            client.start({ "runas" });
            ASSERT_TRUE(loggedIn(client)) << client.process.readAll().right(3000).toStdString();
            // The archive of the cut unpacking stays, as after any unpacking
            // that did not end well: a paid result, not hidden. An archive an
            // earlier loop left is gone when the kill came just after this
            // unpacking ended well, which removes its archive.
            QStringList withoutArchive = saved;
            withoutArchive.removeAll(task);
            QStringList withArchive = withoutArchive + QStringList { task };
            withArchive.sort();
            EXPECT_TRUE(TestEnv::waitUntil([&] {
                const QStringList now = entriesOf(saveDir);
                return (now == withoutArchive || now == withArchive)
                    && entriesOf(client.dataRoot + "/unpacking").isEmpty();
            })) << entriesOf(saveDir).join(' ').toStdString() << " (before: " << saved.join(' ').toStdString() << ")"
                << " / " << entriesOf(client.dataRoot + "/unpacking").join(' ').toStdString();
            ASSERT_TRUE(killLeavesNothing(client));
            EXPECT_TRUE(wholeResult(result, kFiles, kBytes));
            struct stat folderAfter
            {
            };
            ASSERT_EQ(::lstat(QFile::encodeName(result).constData(), &folderAfter), 0);
            EXPECT_EQ(folderAfter.st_ino, folderBefore.st_ino) << "the result folder is another one";
            for (const auto& [path, content] : users) {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == content) << path.toStdString();
            }
        }
        EXPECT_GE(logLinesWith("分批解压") - inPartsBefore, clientKillLoops(2) * 2) << "downloads in parts";
        std::printf("%s: kills while a second download moved %d files in:", d.name, kFiles + 1);
        for (auto i = landed.begin(); i != landed.end(); ++i)
            std::printf(" %d %s;", i.value(), qPrintable(i.key()));
        std::printf("\n");
        std::fflush(stdout);
    }
}
