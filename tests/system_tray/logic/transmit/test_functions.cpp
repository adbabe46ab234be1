/*
 * Tests the client's log upload, its hot update and script update checks, the unpacking of script
 * packages and the timing of the periodic job. The update tests share one local UpdateHost, to
 * which environment variables point the client. A test sets the answers for some paths, calls into
 * Functions, and then compares the result with the files in the client's update and maxscript
 * folders, the log lines and the paths requested. The fixture forgets the answers and removes both
 * folders before each test, so a test starts with nothing on offer and nothing installed. The
 * CronJob test needs none of this and runs on real threads and short pauses.
 */
#include "blocking_http.h"
#include "cron_job.h"
#include "endless_http_server.h"
#include "filepath.h"
#include "functions.h"
#include "gzip_bomb.h"
#include "hostile_archives.h"
#include "log_capture.h"
#include "pipeline_stack.h"
#include "platform/app_paths.h"
#include "scripted_http_server.h"
#include "session.h"
#include "test_archives.h"
#include "test_env.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The digest is in lower case; the cases with capitals depend on that.
QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Paths of the client folder.
QString appFile(const QString& relative)
{
    return AppPaths::appDir() + "/" + relative;
}

// The service's web host and update storage: each path answers what the test
// set for it, files in ranges as the download program asks for them.
class UpdateHost
{
public:
    UpdateHost()
        : server([this](const ScriptedRequest& request) { return answer(request); })
    {
        // The port is known only once the server member exists, so the variables are set in the
        // body.
        TestEnv::setEnv("VTL_CFG_WEB_HOST", "127.0.0.1");
        TestEnv::setEnv("VTL_CFG_WEB_PORT", QString::number(server.port()));
        TestEnv::setEnv("VTL_CFG_UPDATE_BASE_URL", "http://127.0.0.1:" + QString::number(server.port()));
    }

    // The server keeps its whole request list, so the current count is stored as the starting
    // point for requested(): after five requests, the next one listed is all[5].
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.clear();
        seen = server.requests().size();
    }
    void set(const QByteArray& path, const QByteArray& body)
    {
        std::lock_guard<std::mutex> lock(mutex);
        bodies[path] = body;
    }
    QString url(const QString& path) const { return server.url(path); }
    // The paths asked for since the last clear(), with their queries.
    QStringList requested() const
    {
        QStringList targets;
        const QList<ScriptedRequest> all = server.requests();
        for (int i = seen; i < all.size(); ++i)
            targets << QString::fromUtf8(all[i].target);
        return targets;
    }

private:
    // The server calls this for each request. The lock keeps a lookup apart from a test that is
    // changing the answers.
    ScriptedResponse answer(const ScriptedRequest& request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Bodies are stored without a query, so "/api/client_v2/maxScript?ver=1" finds the answer
        // set for "/api/client_v2/maxScript".
        const QByteArray path = request.target.split('?').first();
        const auto found = bodies.find(path);
        // A path without a body answers 404, which is how a test says that something is not on
        // offer.
        if (found == bodies.end())
            return ScriptedResponse { 404, {}, "not found" };
        if (request.header("range").isEmpty())
            return ScriptedResponse { 200, {}, found->second };
        return ScriptedHttpServer::rangeAnswer(found->second, request);
    }

    std::mutex mutex;
    std::map<QByteArray, QByteArray> bodies;
    int seen = 0;
    // Declared last, so the mutex and the map that its callback uses are built before it and
    // destroyed after it.
    ScriptedHttpServer server;
};

// The hot update's package and digest are offered separately, so a case can leave out either one.
const QByteArray kPackagePath = "/update/5.0.0.1/hot.updater.pkg";
const QByteArray kDigestPath = "/update/5.0.0.1/hot.updater.dat";

} // namespace

// Gives the update tests one UpdateHost for the whole suite on top of the stack from StackTest.
// The host is created after the base set-up, so nothing there can overwrite its environment
// variables, and is deleted before the base is torn down.
class FunctionsTest : public StackTest
{
protected:
    static void SetUpTestSuite()
    {
        StackTest::SetUpTestSuite();
        host = new UpdateHost;
    }
    static void TearDownTestSuite()
    {
        delete host;
        StackTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        StackTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // looked for here before going on.
        if (HasFatalFailure())
            return;
        host->clear();
        // Without maxscript there is no version file either, so the script query starts from
        // version 1.
        QDir(appFile("update")).removeRecursively();
        QDir(appFile("maxscript")).removeRecursively();
    }

    // Static because the suite's set-up and tear-down are static; the tests therefore share one
    // server and port, and clear() separates them.
    static UpdateHost* host;
};

UpdateHost* FunctionsTest::host = nullptr;

TEST_F(FunctionsTest, LogUploadStoresThePackedLogFolderUnderTheMacAddressAndDeletesTheArchive)
{
    QDir().mkpath(appFile("log"));
    const QByteArray lines = "I1214 10:00:00 client started\n";
    TestFiles::writeFile(appFile("log/SYSTEM_TRAY_I_20261214.LOG"), lines);

    Functions::logUpload();

    const QString prefix = "log/" + Session::instance()->getMacAddr() + "/";
    const QStringList keys = stack->objectKeys(PipelineStack::kLogBucket, prefix);
    // Fatal, because keys.first() below needs an element.
    ASSERT_EQ(keys.size(), 1);
    // The prefix is escaped to be matched literally; after it a name such as log_1214-1000.7z
    // fits.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(prefix) + R"(log_\d{4}-\d{4}\.7z$)")
                    .match(keys.first())
                    .hasMatch())
        << keys.first().toStdString();
    // The object is read back from the storage and listed with 7zz, which shows that a readable
    // archive arrived and not just a key.
    const auto stored = stack->storage().request(
        "GET", stack->storage().endpoint() + "/" + PipelineStack::kLogBucket + "/" + keys.first());
    const QString copy = TestFiles::writeFile(TestEnv::freshDir("log_copy") + "/log.7z", stored.body);
    QProcess lister;
    lister.start("7zz", { "l", "-ba", copy });
    lister.waitForFinished(30000);
    EXPECT_TRUE(lister.readAllStandardOutput().contains("SYSTEM_TRAY_I_20261214.LOG"));
    EXPECT_TRUE(QDir(appFile("log")).entryList({ "*.7z" }).isEmpty()) << "the archive goes after the upload";
    // Only the archive is removed; the log file itself must survive the upload unchanged.
    EXPECT_EQ(TestFiles::readFile(appFile("log/SYSTEM_TRAY_I_20261214.LOG")), lines);
}

TEST_F(FunctionsTest, HotUpdateIsKeptOnlyWhenItsDigestMatchesAndItStaysInsideItsFolder)
{
    const QByteArray package
        = TestArchives::archiveOf({ { "VantrelSystemTrayIcon", "new client" }, { "res/skin.rcc", "skin" } });
    // The work folder is one level below the fresh one, so the file written for "../Vantrel" still
    // lands inside the fresh folder.
    const QByteArray escaping
        = TestArchives::archiveOf({ { "../Vantrel", "replaced launcher" } }, TestEnv::freshDir("deep") + "/er");
    // The escaping archive and the gzip stream carry their right digests, so a matching digest
    // alone must not be enough to accept a package. The capitals case shows that the comparison is
    // case-sensitive.
    const struct
    {
        const char* name;
        QByteArray package; // empty: none offered
        QByteArray digest; // empty: none offered
        Functions::UpdateOutcome outcome; // of the whole check, with no script update on offer
        const char* log;
    } cases[] = {
        { "no package for this version", {}, {}, Functions::UpdateOutcome::NothingNew, "I 没有更新" },
        { "verified package", package, md5Hex(package), Functions::UpdateOutcome::Fetched, "" },
        { "digest file missing", package, {}, Functions::UpdateOutcome::Failed, "I 下载失败 " },
        { "digest in capitals", package, md5Hex(package).toUpper(), Functions::UpdateOutcome::Refused,
            "E 热更新包验证失败" },
        { "digest of another file", package, md5Hex("other"), Functions::UpdateOutcome::Refused, "E 热更新包验证失败" },
        { "entry outside the folder", escaping, md5Hex(escaping), Functions::UpdateOutcome::Refused,
            "E 热更新包验证失败" },
        { "gzip stream that lists no size it is held to", GzipBomb::body(), md5Hex(GzipBomb::body()),
            Functions::UpdateOutcome::Refused, "E 热更新包验证失败" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->clear();
        QDir(appFile("update")).removeRecursively();
        // The script check runs as part of the same call; this answer gives it nothing to fetch,
        // so the outcome comes from the hot update alone.
        host->set("/api/client_v2/maxScript", "{\"update\": false}");
        // An empty array stands for a file not on offer: it is not set, and the host answers 404.
        if (!c.package.isEmpty())
            host->set(kPackagePath, c.package);
        if (!c.digest.isEmpty())
            host->set(kDigestPath, c.digest);
        LogCapture log;

        EXPECT_EQ(Functions::checkUpdateOutcome(), c.outcome);

        const bool fetched = c.outcome == Functions::UpdateOutcome::Fetched;
        if (fetched) {
            EXPECT_EQ(TestFiles::readFile(appFile("update/pkg")), c.package);
            EXPECT_EQ(TestFiles::readFile(appFile("update/dat")), c.digest);
        } else {
            // Exactly one line may carry the text, so a message logged twice fails as well.
            EXPECT_TRUE(log.lines().filter(QString::fromUtf8(c.log)).size() == 1)
                << log.lines().join('\n').toStdString();
        }
        // Refusal applies only where both files were offered. With the digest missing the outcome
        // is a failed download, and what is left on disk is not checked.
        if (!fetched && !c.package.isEmpty() && !c.digest.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(appFile("update/pkg"))) << "a package the launcher would refuse is not kept";
            EXPECT_FALSE(QFileInfo::exists(appFile("update/dat")));
        }
    }
}

TEST_F(FunctionsTest, ScriptQueryTakesTheAnswerLenientlyAndKeepsOnlyAVerifiedDigest)
{
    const QByteArray package
        = TestArchives::archiveOf({ { "vantrel_startup.mse", "-- start" }, { "version.ini", "[vantrel]\n" } });
    const QString packageUrl = host->url("/files/max_script.7z");
    // Taking a QJsonValue lets the cases send the update key as a boolean, a number or a string
    // through the same code.
    const auto answer = [&packageUrl](const QJsonValue& update, const QByteArray& md5) {
        return QJsonDocument(
            QJsonObject { { "update", update }, { "downloadUrl", packageUrl }, { "md5", QString(md5) } })
            .toJson(QJsonDocument::Compact);
    };
    // Fetched and downloaded differ in the capitals case: the package is transferred, but its
    // digest is turned down, so the check returns false.
    const struct
    {
        const char* name;
        QByteArray answer;
        bool fetched;
        bool downloaded;
    } cases[] = {
        { "update false", answer(false, md5Hex(package)), false, false },
        { "update \"0\"", answer("0", md5Hex(package)), false, false },
        { "update \"FALSE\"", answer("FALSE", md5Hex(package)), false, false },
        { "update 0", answer(0, md5Hex(package)), false, false },
        { "no update key", "{\"downloadUrl\": \"x\"}", false, false },
        { "not JSON", "<html>busy</html>", false, false },
        { "update 1", answer(1, md5Hex(package)), true, true },
        { "update \"yes\"", answer("yes", md5Hex(package)), true, true },
        { "digest in capitals", answer(true, md5Hex(package).toUpper()), false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->clear();
        QDir(appFile("update")).removeRecursively();
        host->set("/api/client_v2/maxScript", c.answer);
        // The package is on offer in each case, so when it is not requested the reason lies in the
        // answer.
        host->set("/files/max_script.7z", package);

        EXPECT_EQ(Functions::checkScriptsUpdate(), c.fetched);

        const QStringList requested = host->requested();
        // Fatal, because first() below needs at least one request.
        ASSERT_FALSE(requested.isEmpty());
        EXPECT_EQ(requested.first(), "/api/client_v2/maxScript?ver=1") << "no version file: version 1";
        EXPECT_EQ(requested.filter("/files/max_script.7z").isEmpty(), !c.downloaded);
        if (c.downloaded) {
            // The package stays on disk even when its digest is refused.
            EXPECT_EQ(TestFiles::readFile(appFile("update/max_script")), package);
        }
        // The digest file appears only after a match, so its presence is what marks the package as
        // verified.
        EXPECT_EQ(QFileInfo::exists(appFile("update/max_script_dat")), c.fetched);
        if (c.fetched) {
            EXPECT_EQ(TestFiles::readFile(appFile("update/max_script_dat")), md5Hex(package)) << "no line end";
        }
    }
}

// The script check runs at every start and every 2 hours: an answer that
// never ends fails it as soon as it passes its cap, long before the time-out,
// with a log line that says why.
TEST_F(FunctionsTest, AnEndlessScriptAnswerFailsTheCheckAtItsCap)
{
    // The header gives no Content-Length, so the client cannot tell the size in advance and has to
    // count what it receives.
    EndlessHttpServer endless("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
    // Only the port is redirected; the host name set by UpdateHost stays in force.
    const TestEnv::ScopedEnv port("VTL_CFG_WEB_PORT", QString::number(QUrl(endless.url("/")).port()));
    // Short enough that a check reading without a limit ends with a few
    // hundred megabytes, not gigabytes.
    BlockingHttp::setTimeout(std::chrono::seconds(8));
    LogCapture log;
    const bool fetched = Functions::checkScriptsUpdate();
    // Set back before the checks so that later tests do not run with the short time-out.
    BlockingHttp::setTimeout(std::chrono::seconds(30));

    EXPECT_FALSE(fetched);
    EXPECT_TRUE(log.mentions(QStringLiteral("返回数据超过上限 65536 字节, 已中止请求: ")
        + endless.url(QStringLiteral("/api/client_v2/maxScript"))))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.mentions(QStringLiteral("请求url失败: ")));
    EXPECT_FALSE(QFileInfo::exists(appFile("update/max_script")));
}

TEST_F(FunctionsTest, UpdateCheckRunsBothChecksAndTellsWhetherEitherFetched)
{
    // No hot package is set, so that check meets a 404 and counts as nothing new; neither check
    // has anything to fetch.
    host->set("/api/client_v2/maxScript", "{\"update\": false}");
    EXPECT_FALSE(Functions::checkUpdate());
    // Both paths must have been requested: a false result alone would not show that the two checks
    // ran.
    EXPECT_FALSE(host->requested().filter("/api/client_v2/maxScript").isEmpty());
    EXPECT_FALSE(host->requested().filter(QString::fromLatin1(kPackagePath)).isEmpty());

    const QByteArray package = TestArchives::archiveOf({ { "vantrel_startup.mse", "-- start" } });
    // The host is not cleared here; the new script answer replaces the one set above, and the hot
    // package is still absent.
    host->set("/files/max_script.7z", package);
    host->set("/api/client_v2/maxScript",
        QJsonDocument(QJsonObject { { "update", true }, { "downloadUrl", host->url("/files/max_script.7z") },
                          { "md5", QString(md5Hex(package)) } })
            .toJson());
    EXPECT_TRUE(Functions::checkUpdate()) << "the script package alone makes an update";
}

// A check that could not be carried out is not "nothing new".
TEST_F(FunctionsTest, UpdateCheckTellsAFailureFromNothingNew)
{
    host->set("/api/client_v2/maxScript", "{\"update\": false}");
    EXPECT_EQ(Functions::checkUpdateOutcome(), Functions::UpdateOutcome::NothingNew);

    // The script query unanswered (no such page): failed.
    host->clear();
    // Both paths now answer 404. For the hot package that means no update, as the first step
    // showed, so the failure comes from the script query.
    EXPECT_EQ(Functions::checkUpdateOutcome(), Functions::UpdateOutcome::Failed);

    // A script package whose digest does not match: the server answered, the
    // package failed its check, nothing kept.
    const QByteArray package = TestArchives::archiveOf({ { "vantrel_startup.mse", "-- start" } });
    host->set("/files/max_script.7z", package);
    host->set("/api/client_v2/maxScript",
        QJsonDocument(QJsonObject { { "update", true }, { "downloadUrl", host->url("/files/max_script.7z") },
                          { "md5", QString(32, '0') } })
            .toJson());
    // The hot package is still missing, so this also shows that a refusal is not hidden by the
    // other check finding nothing new.
    EXPECT_EQ(Functions::checkUpdateOutcome(), Functions::UpdateOutcome::Refused);
    EXPECT_FALSE(QFile::exists(appFile("update/max_script_dat")));
}

TEST_F(FunctionsTest, InstalledScriptsVersionIsTheLocalTimeOfTheVersionFileOrOne)
{
    // Built in local time, as the version file is read, so the expected value holds in whatever
    // time zone the test runs.
    const qint64 mayFirst = QDateTime(QDate(2023, 5, 1), QTime(12, 0)).toSecsSinceEpoch();
    // A date in another notation and a version under another section both fall back to 1, the same
    // as no file.
    const struct
    {
        const char* content; // nullptr: no file
        qint64 version;
    } cases[] = {
        { nullptr, 1 },
        { "[vantrel]\nversion=2023/05/01 12:00:00\n", mayFirst },
        { "[vantrel]\nversion=1 May 2023\n", 1 },
        { "[other]\nversion=2023/05/01 12:00:00\n", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        QDir(appFile("maxscript")).removeRecursively();
        if (c.content) {
            QDir().mkpath(appFile("maxscript"));
            TestFiles::writeFile(appFile("maxscript/version.ini"), c.content);
        }
        EXPECT_EQ(Functions::installedScriptsVersion(), c.version);
    }
    // The last case left a version file with the wrong section, so the query still carries version
    // 1.
    host->set("/api/client_v2/maxScript", "{\"update\": false}");
    Functions::checkScriptsUpdate();
    EXPECT_EQ(host->requested().last(), "/api/client_v2/maxScript?ver=1");
    // The folder exists from the last case. With a readable date in the file, the next query must
    // send its seconds instead of 1.
    TestFiles::writeFile(appFile("maxscript/version.ini"), "[vantrel]\nversion=2023/05/01 12:00:00\n");
    Functions::checkScriptsUpdate();
    EXPECT_EQ(host->requested().last(), "/api/client_v2/maxScript?ver=" + QString::number(mayFirst));
}

TEST_F(FunctionsTest, ScriptPackageIsUnpackedOnlyWhenVerifiedAndNeverOutsideItsFolder)
{
    const QByteArray package
        = TestArchives::archiveOf({ { "vantrel_startup.mse", "-- start" }, { "lib/tools.ms", "-- tools" } });
    // As with the hot update, the deeper work folder keeps the stray file inside the fresh one.
    const QByteArray escaping
        = TestArchives::archiveOf({ { "../outside.ms", "-- escaped" } }, TestEnv::freshDir("deep") + "/er");
    // One block per file: the first file unpacks, the large second one fails
    // its CRC.
    const QString work = TestEnv::freshDir("scripts");
    TestFiles::writeFile(work + "/a_start.mse", "-- new start");
    TestFiles::writeFile(work + "/z_large.ms", TestFiles::randomBytes(200000));
    // Random bytes hardly compress, so the middle of the archive, where corrupted() writes, falls
    // in the data of z_large.ms and a_start.mse stays intact.
    const QByteArray corrupt
        = TestArchives::corrupted(TestArchives::pack(work, { "-ms=off" }, { "a_start.mse", "z_large.ms" }));
    // Lists 1000 bytes, inflates to 100 MiB with a right CRC: held to what it
    // lists, as a result is.
    const QByteArray inflating
        = HostileArchives::zipOf({ HostileArchives::ZipEntry { "lib/tools.ms", 100, 1000, true } });
    // Consumed tells whether the package and digest are removed from the update folder. Only a
    // digest mismatch leaves them there; a package that matches its digest but fails to unpack is
    // removed too.
    const struct
    {
        const char* name;
        QByteArray package;
        QByteArray digest;
        bool unpacked;
        bool consumed;
    } cases[] = {
        { "verified", package, md5Hex(package), true, true },
        { "digest mismatch", package, QByteArray(32, '0'), false, false },
        { "entry outside the folder", escaping, md5Hex(escaping), false, true },
        { "corrupt data", corrupt, md5Hex(corrupt), false, true },
        { "an entry that inflates past its listed size", inflating, md5Hex(inflating), false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(appFile("maxscript")).removeRecursively();
        QDir().mkpath(appFile("maxscript"));
        // These names are also in the corrupt archive, so unpacking straight over the installed
        // folder would replace a_start.mse before the error in the second file came up.
        TestFiles::writeFile(appFile("maxscript/a_start.mse"), "-- old start");
        TestFiles::writeFile(appFile("maxscript/z_large.ms"), "-- old large");
        QDir().mkpath(appFile("update"));
        // The two files are placed directly, without a download, so the unpacking has to verify
        // the digest itself.
        TestFiles::writeFile(appFile("update/max_script"), c.package);
        TestFiles::writeFile(appFile("update/max_script_dat"), c.digest);

        Functions::unzipScriptsUpdatePackage();

        EXPECT_EQ(QFileInfo::exists(appFile("maxscript/lib/tools.ms")), c.unpacked);
        if (!c.unpacked) {
            // The installed scripts stay whole.
            EXPECT_EQ(TestFiles::readFile(appFile("maxscript/a_start.mse")), "-- old start");
            EXPECT_EQ(TestFiles::readFile(appFile("maxscript/z_large.ms")), "-- old large");
        }
        // The staging folder must be gone after success and failure alike.
        EXPECT_FALSE(QFileInfo::exists(appFile("maxscript.staging")));
        // Both places are checked: the step up from the folder would reach the first, and dropping
        // the ".." would give the second.
        EXPECT_FALSE(QFileInfo::exists(appFile("outside.ms")));
        EXPECT_FALSE(QFileInfo::exists(appFile("maxscript/outside.ms")));
        EXPECT_EQ(QFileInfo::exists(appFile("update/max_script")), !c.consumed);
        EXPECT_EQ(QFileInfo::exists(appFile("update/max_script_dat")), !c.consumed);
    }
    // The last case consumed its package, so this call finds none and must log just this one line.
    LogCapture log;
    Functions::unzipScriptsUpdatePackage();
    EXPECT_EQ(log.lines(), QStringList({ "I 没有发现插件更新包" }));
}

// Runs a job with short pauses and measures the gaps between its rounds, then shows that stop()
// cuts short a pause of two hours.
TEST(CronJob, RoundsComeAfterTheFirstPauseAndThenAfterBothPausesAndStopEndsTheWait)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    // Guards the list of rounds, which the job's thread fills while the test polls its size.
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> rounds;
    // Needs no lock: the test reads it only after join().
    int updates = 0;
    CronJob::Pauses pauses;
    pauses.beforeRound = milliseconds(40);
    pauses.afterRound = milliseconds(120);
    CronJob job([&] { ++updates; }, pauses,
        [&] {
            const Clock::time_point start = Clock::now();
            // The round takes a noticeable time, so pauses counted from its start instead of its
            // end would come out 30 ms short below.
            std::this_thread::sleep_for(milliseconds(30));
            std::lock_guard<std::mutex> lock(mutex);
            rounds.emplace_back(start, Clock::now());
            // True for the second round only, so the update callback is expected exactly once in
            // three rounds.
            return rounds.size() == 2; // the second round fetched an update
        });
    const Clock::time_point started = Clock::now();
    std::thread runner([&job] { job.run(); });
    while (true) {
        std::this_thread::sleep_for(milliseconds(5));
        // The lock lasts to the end of each turn and is not held during the sleep, so the job's
        // thread can add its round.
        std::lock_guard<std::mutex> lock(mutex);
        if (rounds.size() == 3)
            break;
    }
    job.stop();
    // After the join no other thread touches the list, so the checks below read it without the
    // lock.
    runner.join();

    // Only lower limits are tested, since a busy machine can make a round late but not early.
    EXPECT_GE(rounds[0].first - started, milliseconds(40));
    // From the end of one round to the start of the next both pauses add up: 120 ms after the
    // round and 40 ms before the next make 160 ms.
    EXPECT_GE(rounds[1].first - rounds[0].second, milliseconds(160)) << "7200 s, then 5 s";
    EXPECT_GE(rounds[2].first - rounds[1].second, milliseconds(160));
    EXPECT_EQ(updates, 1);

    // Stopping ends the long pause at once.
    pauses.afterRound = std::chrono::hours(2);
    // Atomic because it is set on the job's thread and polled here without a mutex.
    std::atomic<bool> roundDone { false };
    // The round returns false, so there is no update to report and no callback is given.
    CronJob idle(nullptr, pauses, [&roundDone] {
        roundDone = true;
        return false;
    });
    std::thread waiting([&idle] { idle.run(); });
    // Waiting for the round first makes sure that the short pause is over and stop() meets the
    // long one.
    while (!roundDone)
        std::this_thread::sleep_for(milliseconds(5));
    const Clock::time_point stopAt = Clock::now();
    idle.stop();
    waiting.join();
    // One minute leaves ample room for a slow machine and is still far below two hours.
    EXPECT_LT(Clock::now() - stopAt, std::chrono::minutes(1)) << "not the two hours";
}
