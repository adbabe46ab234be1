// The download program against a scripted server that answers ranges oddly.
#include "download_fixture.h"
#include "download_side_file.h"
#include "platform/file_identity.h"
#include "scripted_http_server.h"
#include "small_disk.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace DownloadFixture;

namespace {

// The line that names the file the program wrote, as the file at path is.
QString writtenLine(const QString& path)
{
    FileIdentity identity;
    EXPECT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(path).constData(), 0, identity));
    return QString(DownloadSideFile::kWrittenLine) + " " + QString::fromStdString(identity.text());
}

// The line that names the side file as the program made it, empty, for
// the file at path that it became.
QString sideLine(const QString& path)
{
    FileIdentity identity;
    EXPECT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(path).constData(), 0, identity));
    identity.size = 0;
    return QString(DownloadSideFile::kSideLine) + " " + QString::fromStdString(identity.text());
}

constexpr int kSize = 3000000;
// The first range of every try, whose answer also tells the length.
const QByteArray kFirst = "bytes=0-1048576";
const QByteArray kMiddle = "bytes=1048575-2097151";

using Fault = std::function<std::optional<ScriptedResponse>(const ScriptedRequest&)>;

// Serves data by ranges as a conforming server would, except where fault
// answers instead.
ScriptedHttpServer::Handler serving(const QByteArray& data, Fault fault)
{
    return [data, fault](const ScriptedRequest& request) {
        if (std::optional<ScriptedResponse> odd = fault(request))
            return *odd;
        return ScriptedHttpServer::rangeAnswer(data, request);
    };
}

// A fault on the request whose Range is range.
Fault on(const QByteArray& range, ScriptedResponse response)
{
    return [range, response](const ScriptedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.header("range") == range)
            return response;
        return std::nullopt;
    };
}

ScriptedResponse withRange(const QByteArray& contentRange, const QByteArray& body, int status = 206)
{
    ScriptedResponse response;
    response.status = status;
    response.headers << qMakePair(QByteArray("Content-Range"), contentRange);
    response.body = body;
    return response;
}

// Each try asks for the first range at the download's own address; the hops
// of a redirect go elsewhere.
int tries(const ScriptedHttpServer& server)
{
    int count = 0;
    for (const ScriptedRequest& request : server.requests())
        count += request.header("range") == kFirst && request.target == "/result.7z" ? 1 : 0;
    return count;
}

// The first range sent on from the download's address, hop after hop: to a
// new address each time, or to one that sends it to itself.
Fault redirectedOnward(bool loop)
{
    return [loop](const ScriptedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.header("range") != kFirst)
            return std::nullopt;
        const QByteArray next = loop ? "/loop.7z" : "/on" + request.target;
        return ScriptedResponse { 302, { { "Location", next } }, {} };
    };
}

} // namespace

TEST(DownloaderAgainstOddAnswers, FailsRatherThanLeaveAHole)
{
    const QByteArray data = randomBytes(kSize);
    const QByteArray middle = data.mid(1048575, 1048577);
    ScriptedResponse shortDeclared = withRange("bytes 1048575-2097151/3000000", middle.left(1000));
    ScriptedResponse cutOff = withRange("bytes 1048575-2097151/3000000", middle.left(1000));
    cutOff.contentLength = middle.size();
    ScriptedResponse dropped;
    dropped.drop = true;
    ScriptedResponse redirect { 302, { { "Location", "file:///etc/hostname" } }, {} };

    const struct
    {
        const char* name;
        Fault fault;
        const char* error; // within the result line
        int tries = 10;
    } cases[] = {
        { "range answered whole", on(kMiddle, ScriptedResponse { 200, {}, data }), "http status code: 200" },
        { "short body", on(kMiddle, shortDeclared), "short body: 1000 of 1048577 bytes" },
        { "connection cut mid-body", on(kMiddle, cutOff), "RESULT FAILURE " },
        { "connection dropped", on(kMiddle, dropped), "RESULT FAILURE " },
        { "other total", on(kMiddle, withRange("bytes 1048575-2097151/3000001", middle)), "does not match" },
        { "other start", on(kMiddle, withRange("bytes 1048576-2097152/3000000", data.mid(1048576, 1048577))),
            "does not match" },
        { "redirect to a file", on(kMiddle, redirect), "redirect refused: scheme \"file\" is not fetched", 1 },
    };
    for (const auto& c : cases) {
        ScriptedHttpServer server(serving(data, c.fault));
        const QString folder = TestEnv::freshDir("download");
        const TransferRun run = download(server.url("/result.7z"), folder + "/result.7z");

        EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << c.name;
        const QStringList results = run.linesStartingWith("RESULT");
        ASSERT_EQ(results.size(), 2) << c.name << run.output.constData();
        EXPECT_TRUE(results[0].startsWith("RESULT FAILURE ") && results[0].contains(c.error))
            << c.name << ": " << results[0].toStdString();
        EXPECT_EQ(tries(server), c.tries) << c.name;
        EXPECT_EQ(run.count("ERROR"), c.tries) << c.name << run.output.constData();
    }
}

TEST(DownloaderAgainstOddAnswers, ProbeAnswersDecideWhetherToTryAgain)
{
    const QByteArray data = randomBytes(kSize);
    const struct
    {
        const char* name;
        Fault probe;
        QStringList lines; // before the result lines
        const char* result;
        int tries;
    } cases[] = {
        { "ranges ignored", on(kFirst, ScriptedResponse { 200, {}, data }), { "ERROR http status code: 200" },
            "RESULT FAILURE 404", 1 },
        { "unknown length", on(kFirst, withRange("bytes 0-1/*", data.left(2))),
            QStringList(QStringList() << "Content-Range 解析失败: bytes 0-1/*"),
            "RESULT FAILURE parsing \"*\": invalid length", 10 },
        { "no length", on(kFirst, withRange("bytes 0-1", data.left(2))),
            QStringList() << "Content-Range 解析失败: bytes 0-1", "RESULT FAILURE invalid Content-Range \"bytes 0-1\"",
            10 },
        // A redirect that another try would meet again ends the tries, named.
        { "redirect to a file", on(kFirst, ScriptedResponse { 302, { { "Location", "file:///etc/hostname" } }, {} }),
            { "ERROR 发送请求失败: redirect refused: scheme \"file\" is not fetched" },
            "RESULT FAILURE redirect refused: scheme \"file\" is not fetched", 1 },
        { "redirect to gopher",
            on(kFirst, ScriptedResponse { 302, { { "Location", "gopher://127.0.0.1:70/result.7z" } }, {} }),
            { "ERROR 发送请求失败: redirect refused: scheme \"gopher\" is not fetched" },
            "RESULT FAILURE redirect refused: scheme \"gopher\" is not fetched", 1 },
        { "redirect loop", redirectedOnward(true), { "ERROR 发送请求失败: redirect refused: redirect loop" },
            "RESULT FAILURE redirect refused: redirect loop", 1 },
        { "redirects without end", redirectedOnward(false),
            { "ERROR 发送请求失败: redirect refused: too many redirects (more than 10)" },
            "RESULT FAILURE redirect refused: too many redirects (more than 10)", 1 },
    };
    for (const auto& c : cases) {
        ScriptedHttpServer server(serving(data, c.probe));
        const TransferRun run = download(server.url("/result.7z"), TestEnv::freshDir("download") + "/result.7z");

        QStringList expected;
        for (int i = 0; i < c.tries; ++i)
            expected << c.lines;
        expected << c.result << c.result;
        EXPECT_EQ(run.lines, expected) << c.name;
        EXPECT_EQ(tries(server), c.tries) << c.name;
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(DownloaderAgainstOddAnswers, AZeroLengthLeavesAnEmptyFile)
{
    ScriptedHttpServer server(serving({}, on(kFirst, withRange("bytes 0-1/0", {}))));
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    writeFile(target, "old content");
    const TransferRun run = download(server.url("/empty.7z"), target);
    EXPECT_EQ(run.lines,
        QStringList({ "Content length: 0 Part count: 0", sideLine(target), writtenLine(target), "RESULT SUCCESS NIL",
            "RESULT SUCCESS NIL" }));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST(DownloaderAgainstOddAnswers, ASlowProbeTimesOutAndIsTriedAgain)
{
    ScriptedResponse slow = withRange("bytes 0-1/10", "ab");
    slow.delayMs = 3000;
    ScriptedHttpServer server(serving(randomBytes(10), on(kFirst, slow)));
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    environment["VTL_TRANSFER_PROBE_TIMEOUT_MS"] = "100";
    const TransferRun run = download(server.url("/slow.7z"), TestEnv::freshDir("download") + "/result.7z", environment);
    EXPECT_EQ(run.count("ERROR 发送请求失败: "), 10) << run.output.constData();
    EXPECT_TRUE(run.linesStartingWith("RESULT").value(0).contains("timed out")) << run.output.constData();
}

// A range that never answers is given up at the range's time-out and the
// download is tried again, instead of holding the row for ever.
TEST(DownloaderAgainstOddAnswers, AStalledRangeTimesOutAndIsTriedAgain)
{
    const QByteArray data = randomBytes(kSize);
    auto middleAsked = std::make_shared<std::atomic<int>>(0);
    ScriptedHttpServer server([data, middleAsked](const ScriptedRequest& request) {
        ScriptedResponse response = ScriptedHttpServer::rangeAnswer(data, request);
        if (request.header("range") == kMiddle && (*middleAsked)++ == 0)
            response.delayMs = 600000; // the first time only: it never comes
        return response;
    });
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    environment["VTL_TRANSFER_PART_TIMEOUT_MS"] = "2000";
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    const QJsonObject settings { { "url", server.url("/result.7z") }, { "save_filename", target } };
    const TransferRun run = TransferProgram::run(
        "vtl_downloader", { TransferProgram::argument(settings) }, environment, 60000);
    ASSERT_TRUE(run.finished) << "the stalled range was given up";
    EXPECT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_GE(*middleAsked, 2);
    EXPECT_TRUE(readFile(target) == data);
}

// A range's redirects share its one time-out: a chain of slow hops, each
// within it, is given up as a whole and the download tried again.
TEST(DownloaderAgainstOddAnswers, ARangesRedirectsShareItsTimeOut)
{
    const QByteArray data = randomBytes(kSize);
    auto middleAsked = std::make_shared<std::atomic<int>>(0);
    ScriptedHttpServer server([data, middleAsked](const ScriptedRequest& request) {
        ScriptedResponse response = ScriptedHttpServer::rangeAnswer(data, request);
        if (request.header("range") != kMiddle)
            return response;
        // The first time, two hops of 60 % of the time-out each.
        if (request.target == "/result.7z" && (*middleAsked)++ == 0)
            response = ScriptedResponse { 302, { { "Location", "/moved.7z" } }, {} };
        if (*middleAsked == 1)
            response.delayMs = 1200;
        return response;
    });
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    environment["VTL_TRANSFER_PART_TIMEOUT_MS"] = "2000";
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    const TransferRun run = download(server.url("/result.7z"), target, environment);
    EXPECT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_GE(*middleAsked, 2) << "the chain took more than the time-out and was not given up";
    EXPECT_TRUE(readFile(target) == data);
}

// Every range goes through a chain of redirects ("/hop/<left>" sends it on
// to "/hop/<left - 1>", "/hop/0" answers). Ten are followed; an eleventh is
// refused, not followed, and ends the tries with the refusal named.
TEST(DownloaderAgainstOddAnswers, TenRedirectsAreFollowedAndTheEleventhIsRefused)
{
    const QByteArray data = randomBytes(kSize);
    const auto chain = [data](const ScriptedRequest& request) {
        const int left = request.target.mid(5).toInt();
        if (left == 0)
            return ScriptedHttpServer::rangeAnswer(data, request);
        return ScriptedResponse { 302, { { "Location", "/hop/" + QByteArray::number(left - 1) } }, {} };
    };
    const auto asked = [](const ScriptedHttpServer& server, const QByteArray& target) {
        int count = 0;
        for (const ScriptedRequest& request : server.requests())
            count += request.target == target ? 1 : 0;
        return count;
    };
    {
        SCOPED_TRACE("ten redirects");
        ScriptedHttpServer server(chain);
        const QString target = TestEnv::freshDir("download") + "/result.7z";
        const TransferRun run = download(server.url("/hop/10"), target);
        EXPECT_EQ(run.lines.value(run.lines.size() - 1).toStdString(), "RESULT SUCCESS NIL") << run.output.constData();
        EXPECT_TRUE(readFile(target) == data);
        EXPECT_GE(asked(server, "/hop/0"), 3) << "every range reached the end of the chain";
    }
    {
        SCOPED_TRACE("eleven redirects");
        ScriptedHttpServer server(chain);
        const QString folder = TestEnv::freshDir("download");
        const TransferRun run = download(server.url("/hop/11"), folder + "/result.7z");
        const QString refused = "redirect refused: too many redirects (more than 10)";
        const QStringList expected { "ERROR 发送请求失败: " + refused, "RESULT FAILURE " + refused,
            "RESULT FAILURE " + refused };
        EXPECT_EQ(run.lines.join(" | ").toStdString(), expected.join(" | ").toStdString());
        EXPECT_EQ(asked(server, "/hop/1"), 1) << "the tenth redirect was followed, once: no other try";
        EXPECT_EQ(asked(server, "/hop/0"), 0) << "the eleventh was not";
        EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
}

// With a proxy named that cannot be reached, a loopback host written with
// its trailing dot goes direct, as the route says, and is reached at its own
// address instead of being looked up; the Host line names it as the address
// does. Also as the hop of a redirect.
TEST(DownloaderRoutes, LoopbackHostsWithTheirTrailingDotAreFetchedDirect)
{
    const QByteArray data = randomBytes(kSize);
    ScriptedHttpServer server(
        [data](const ScriptedRequest& request) { return ScriptedHttpServer::rangeAnswer(data, request); });
    const QString port = QString::number(server.port());
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    environment["http_proxy"] = "http://127.0.0.1:1";
    environment["no_proxy"] = "";
    environment["NO_PROXY"] = "";
    const struct
    {
        const char* host;
        QByteArray hostLine;
    } cases[] = {
        { "127.0.0.1.", "127.0.0.1.:" + port.toLatin1() },
        { "localhost.", "localhost.:" + port.toLatin1() },
        { "LocalHost.", "LocalHost.:" + port.toLatin1() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const int before = int(server.requests().size());
        const QString target = TestEnv::freshDir("download") + "/result.7z";
        const TransferRun run
            = download(QStringLiteral("http://%1:%2/result.7z").arg(c.host, port), target, environment);
        ASSERT_EQ(run.lines.value(run.lines.size() - 1).toStdString(), "RESULT SUCCESS NIL") << run.output.constData();
        EXPECT_TRUE(readFile(target) == data);
        const QList<ScriptedRequest> requests = server.requests().mid(before);
        ASSERT_FALSE(requests.isEmpty());
        for (const ScriptedRequest& request : requests)
            EXPECT_EQ(request.header("host").toLower(), c.hostLine.toLower());
    }
    // A redirect to such a host: the hop, too, is reached at its address.
    ScriptedHttpServer redirecting([port](const ScriptedRequest&) {
        return ScriptedResponse { 302, { { "Location", "http://localhost.:" + port.toLatin1() + "/result.7z" } }, {} };
    });
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    const TransferRun run = download(redirecting.url("/result.7z"), target, environment);
    ASSERT_EQ(run.lines.value(run.lines.size() - 1).toStdString(), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_TRUE(readFile(target) == data);
}

TEST(DownloaderAgainstOddAnswers, TheFileDoesNotDependOnTheOrderOfArrival)
{
    const QByteArray data = randomBytes(6 * 1048575 + 17);
    // Later ranges answer sooner.
    ScriptedHttpServer server([&data](const ScriptedRequest& request) {
        ScriptedResponse response = ScriptedHttpServer::rangeAnswer(data, request);
        const int first = request.header("range").mid(6).split('-').value(0).toInt();
        response.delayMs = request.header("range") == kFirst ? 0 : 300 - first / 1048575 * 50;
        return response;
    });
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    const TransferRun run = download(server.url("/result.7z"), target);
    ASSERT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_TRUE(readFile(target) == data);
}

TEST(DownloaderAgainstOddAnswers, ALengthBeyondTheDiskIsRefusedBeforeAnyRange)
{
    // 10^15 bytes: more than any test disk holds, and more ranges than fit
    // in memory if they were planned up front.
    ScriptedHttpServer server(serving(randomBytes(10), on(kFirst, withRange("bytes 0-1/1000000000000000", "ab"))));
    const QString folder = TestEnv::freshDir("download");
    const TransferRun run = download(server.url("/huge.7z"), folder + "/result.7z");

    EXPECT_EQ(run.lines.value(0), "Content length: 1000000000000000 Part count: 953675226");
    const QStringList results = run.linesStartingWith("RESULT");
    ASSERT_EQ(results.size(), 2) << run.output.constData();
    EXPECT_TRUE(
        results[0].startsWith(QStringLiteral("RESULT FAILURE 磁盘空间不足: 下载需要 1000000000000000 字节, 可用 ")))
        << results[0].toStdString();
    EXPECT_EQ(run.count("ERROR 磁盘空间不足: "), 10);
    EXPECT_EQ(run.exitCode, 0);
    for (const ScriptedRequest& request : server.requests())
        EXPECT_EQ(request.header("range"), kFirst);
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST(DownloaderAgainstOddAnswers, AKilledDownloadLeavesTheFinalNameAlone)
{
    const QByteArray data = randomBytes(kSize);
    // The middle range never comes, so the program is still at work when it
    // is killed, with the other ranges written.
    ScriptedRequest middle;
    middle.headers["range"] = kMiddle;
    ScriptedResponse stalled = ScriptedHttpServer::rangeAnswer(data, middle);
    stalled.delayMs = 60000;
    ScriptedHttpServer server(serving(data, on(kMiddle, stalled)));
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    writeFile(target, "the earlier result");

    const QJsonObject settings { { "url", server.url("/result.7z") }, { "save_filename", target } };
    const TransferRun run = TransferProgram::run(
        "vtl_downloader", { TransferProgram::argument(settings) }, TransferProgram::quickPauses(), 5000);
    ASSERT_FALSE(run.finished) << run.output.constData();
    EXPECT_EQ(run.count("RESULT"), 0);
    EXPECT_EQ(server.requests().size(), 3) << "all three ranges were asked for";
    EXPECT_TRUE(readFile(target) == "the earlier result");
}

// A run killed outright leaves its side file; someone may also have put a
// link under that name. The next run makes a fresh side file of its own in
// its place and writes nothing through the link.
TEST(DownloaderAgainstOddAnswers, ASideFileLeftBehindIsReplacedAndALinkThereIsNotFollowed)
{
    const QByteArray data = randomBytes(kSize);
    ScriptedHttpServer server(
        serving(data, [](const ScriptedRequest&) -> std::optional<ScriptedResponse> { return std::nullopt; }));
    const struct
    {
        const char* name;
        std::function<void(const QString& side, const QString& elsewhere)> leave;
    } cases[] = {
        { "a killed run's file, longer than the download",
            [](const QString& side, const QString&) { writeFile(side, randomBytes(kSize + 4096)); } },
        { "a link to another file",
            [](const QString& side, const QString& elsewhere) { ASSERT_TRUE(QFile::link(elsewhere, side)); } },
        { "a link that leads nowhere",
            [](const QString& side, const QString& elsewhere) {
                ASSERT_TRUE(QFile::link(elsewhere + ".missing", side));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = TestEnv::freshDir("download") + "/result.7z";
        const QString side = target + ".vtl-part";
        const QString elsewhere = TestEnv::freshDir("elsewhere") + "/precious.txt";
        writeFile(elsewhere, "not to be touched");
        c.leave(side, elsewhere);

        const TransferRun run = download(server.url("/result.7z"), target);
        EXPECT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
        EXPECT_TRUE(readFile(target) == data);
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(side) || QFileInfo(side).isSymLink());
        EXPECT_TRUE(readFile(elsewhere) == "not to be touched");
        EXPECT_FALSE(QFileInfo::exists(elsewhere + ".missing"));
    }
}

// Nobody but the user may read a result while it is being downloaded, nor
// once it is: the side file is made 0600, and it replaces a file of wider
// rights that had the final name.
TEST(DownloaderAgainstOddAnswers, TheDownloadedFileIsReadableByTheUserAlone)
{
    const QByteArray data = randomBytes(kSize);
    std::atomic<int> sideMode { -1 };
    QString side;
    ScriptedHttpServer server([&](const ScriptedRequest& request) {
        struct stat info {};
        if (sideMode < 0 && ::stat(QFile::encodeName(side).constData(), &info) == 0)
            sideMode = int(info.st_mode & 0777);
        return ScriptedHttpServer::rangeAnswer(data, request);
    });
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    side = target + ".vtl-part";
    writeFile(target, "an earlier file, open to everyone");
    ASSERT_TRUE(QFile::setPermissions(target, QFile::Permissions(0x6644)));

    const TransferRun run = download(server.url("/result.7z"), target);
    ASSERT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_TRUE(readFile(target) == data);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(sideMode.load(), 0600) << "the side file while the ranges came";
}

// In a save folder that others may write to, another user's file under the
// side file's name stays as it is: the download ends at once with a plain
// message. A file system that shows one owner for everything shows it for
// the folder too; a side file there is the user's own, and is replaced.
TEST(DownloaderAgainstOddAnswers, ASideFileOfAnotherUserIsLeftAloneAndEndsTheDownload)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users";
    const QByteArray data = randomBytes(kSize);
    const struct
    {
        const char* what;
        uid_t folderOwner;
        uid_t sideOwner;
        bool refused;
    } cases[] = {
        { "another user's in a folder open to all", 0, 65534, true },
        { "one owner shown for everything", 4242, 4242, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHttpServer server(
            serving(data, [](const ScriptedRequest&) -> std::optional<ScriptedResponse> { return std::nullopt; }));
        const QString folder = TestEnv::freshDir("shared_download");
        const QString target = folder + "/result.7z";
        const QString side = target + ".vtl-part";
        writeFile(side, "a side file");
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chown(QFile::encodeName(side).constData(), c.sideOwner, c.sideOwner), 0);

        const TransferRun run = download(server.url("/result.7z"), target);
        if (c.refused) {
            EXPECT_EQ(run.lines.value(run.lines.size() - 1),
                QString("RESULT FAILURE 文件已存在且属于其他用户, 不能覆盖: ") + side)
                << run.output.constData();
            EXPECT_EQ(tries(server), 1) << "tried no more";
            EXPECT_TRUE(readFile(side) == "a side file");
            EXPECT_FALSE(QFileInfo::exists(target));
        } else {
            EXPECT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
            EXPECT_TRUE(readFile(target) == data);
            EXPECT_FALSE(QFileInfo::exists(side));
        }
    }
}

TEST(DownloaderAgainstOddAnswers, AServerThatFallsSilentEndsEachTryAtTheStallLimit)
{
    const QByteArray data = randomBytes(kSize);
    ScriptedResponse silent;
    silent.silent = true;
    // Headers and the first bytes of the middle range, then nothing.
    ScriptedResponse stalled = withRange("bytes 1048575-2097151/3000000", data.mid(1048575, 1000));
    stalled.contentLength = 1048577;
    stalled.stallAfterBody = true;
    const struct
    {
        const char* name;
        Fault fault;
        const char* line; // the diagnostic line of each try
    } cases[] = {
        { "accepts and sends nothing", [silent](const ScriptedRequest&) { return silent; }, "ERROR 发送请求失败: " },
        { "stops in the middle of a range", on(kMiddle, stalled), "ERROR 读取应答失败: " },
    };
    for (const auto& c : cases) {
        ScriptedHttpServer server(serving(data, c.fault));
        QMap<QString, QString> environment = TransferProgram::quickPauses();
        environment["VTL_TRANSFER_STALL_TIMEOUT_MS"] = "1000";
        const QString folder = TestEnv::freshDir("download");
        const QJsonObject settings { { "url", server.url("/result.7z") }, { "save_filename", folder + "/result.7z" } };
        // Each try ends about a second after the server falls silent; one
        // still going after 8 s (short of the first answer's 10 s limit) was
        // not ended by the stall limit, and neither will the nine after it.
        const TransferRun run = TransferProgram::run(
            "vtl_downloader", { TransferProgram::argument(settings) }, environment, 120000, {}, 8000);

        ASSERT_FALSE(run.fellQuiet) << c.name << ": a try outlived the stall limit\n" << run.output.constData();
        ASSERT_TRUE(run.finished) << c.name << run.output.constData();
        // Each try ends at the limit, in the phase the fault is in; a server
        // thread slow to read on a busy machine may also leave a try's
        // request unsent for a second, which the same limit ends.
        const QString slow = "Operation too slow";
        EXPECT_EQ(run.count(QStringLiteral("ERROR 读取应答失败: ") + slow)
                + run.count(QStringLiteral("ERROR 发送请求失败: ") + slow),
            10)
            << c.name << run.output.constData();
        EXPECT_GE(run.count(c.line), 1) << c.name << run.output.constData();
        const QStringList results = run.linesStartingWith("RESULT");
        ASSERT_EQ(results.size(), 2) << c.name;
        EXPECT_TRUE(results[0].startsWith("RESULT FAILURE Operation too slow")) << c.name << results[0].toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << c.name;
    }
}

TEST(DownloaderAgainstOddAnswers, AnEchoedEndPastTheLengthIsAskedForAgainAsPlanned)
{
    // This server names the end of a range as asked, even past the last
    // byte, while it sends the bytes up to the end.
    const QByteArray data = randomBytes(1000);
    ScriptedHttpServer server([&data](const ScriptedRequest& request) {
        ScriptedResponse response = ScriptedHttpServer::rangeAnswer(data, request);
        const QByteArray asked = request.header("range").mid(6);
        response.headers = { qMakePair(QByteArray("Content-Range"), "bytes " + asked + "/1000") };
        return response;
    });
    const QString target = TestEnv::freshDir("download") + "/result.7z";
    const TransferRun run = download(server.url("/small.7z"), target);
    EXPECT_EQ(run.lines,
        QStringList({ "Content length: 1000 Part count: 1", sideLine(target), writtenLine(target), "RESULT SUCCESS NIL",
            "RESULT SUCCESS NIL" }));
    EXPECT_TRUE(readFile(target) == data);
    QStringList ranges;
    for (const ScriptedRequest& request : server.requests())
        ranges << QString::fromLatin1(request.header("range"));
    EXPECT_EQ(ranges, QStringList({ "bytes=0-1048576", "bytes=0-999" }));
}

TEST(DownloaderAgainstOddAnswers, AWriteThatFailsEndsTheTryWithOneLine)
{
    // The file may not grow past 1.5 MB: the writes of the middle and the
    // last range fail (a limit ignored by the program fails its write, as a
    // full disk does). The limit and the ignored signal pass to the child.
    const QByteArray data = randomBytes(kSize);
    ScriptedHttpServer server(serving(data, [](const ScriptedRequest&) { return std::nullopt; }));
    const QString folder = TestEnv::freshDir("download");
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 1500000;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TransferRun run = download(server.url("/result.7z"), folder + "/result.7z");
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(run.finished) << run.output.constData();
    const QStringList results = run.linesStartingWith("RESULT");
    ASSERT_EQ(results.size(), 2) << run.output.constData();
    EXPECT_TRUE(results[0].startsWith("RESULT FAILURE write ") && results[0].endsWith(": File too large"))
        << results[0].toStdString();
    EXPECT_EQ(run.count("ERROR"), 10) << run.output.constData();
    EXPECT_EQ(run.count("ERROR 写入输出文件失败: write "), 10) << run.output.constData();
    EXPECT_EQ(tries(server), 10);
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// The room a download needs is what the disk leaves an ordinary user, not
// what root may still take from the blocks ext4 reserves for it (5%): with
// 1 MiB left to users and about 3 MiB reserved, a download of 2 MiB is
// refused before any range, also when the program runs as root.
TEST(DownloaderAgainstOddAnswers, TheRoomOfADownloadIsWhatTheDiskLeavesAnOrdinaryUser)
{
    QString why;
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ext4(64 << 20, why);
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    const int filler = ::open(QFile::encodeName(disk->folder + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(filler, 0);
    ASSERT_EQ(::posix_fallocate(filler, 0, off_t(disk->free().bytes - (1 << 20))), 0);
    ::close(filler);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(QFile::encodeName(disk->folder).constData(), &room), 0);
    ASSERT_GT(qint64(room.f_bfree - room.f_bavail) * qint64(room.f_frsize), 2 << 20) << "no blocks reserved";
    const QByteArray data = randomBytes(2 << 20);
    ScriptedHttpServer server(serving(data, [](const ScriptedRequest&) { return std::nullopt; }));

    const TransferRun run = download(server.url("/result.7z"), disk->folder + "/result.7z");

    const QStringList results = run.linesStartingWith("RESULT");
    ASSERT_FALSE(results.isEmpty()) << run.output.constData();
    EXPECT_TRUE(results[0].startsWith(QStringLiteral("RESULT FAILURE 磁盘空间不足: 下载需要 2097152 字节, 可用 ")))
        << results[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(disk->folder + "/result.7z"));
}
