/*
 * Runs the vtl_downloader program and judges it by its output lines, its exit code and the file it
 * leaves. The argument tests and the address test need no storage. The fixture's tests share one
 * S3rverServer, started once for the suite: a test puts random bytes there, passes the object's
 * URL and a target path to the program, and compares the file with those bytes. The fixture takes
 * its download folder anew before each test.
 */
#include "download_fixture.h"
#include "s3rver_server.h"
#include "test_env.h"
#include "utils.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace DownloadFixture;

TEST(DownloaderArgument, NotBase64GivesOneLineAndStatusMinusOne)
{
    // The first argument has characters outside the Base64 alphabet. The second has only legal
    // ones, but five characters leave one over a group of four, and one alone cannot encode a
    // byte.
    for (const QStringList& arguments : { QStringList { "*bad*" }, QStringList { "abcde" } }) {
        const TransferRun run = TransferProgram::run("vtl_downloader", arguments);
        ASSERT_EQ(run.lines.size(), 1) << run.output.constData();
        EXPECT_TRUE(run.lines[0].startsWith("RESULT FAILURE 命令行参数错误 ")) << run.output.constData();
        // POSIX keeps one byte of the exit status, so -1 arrives as 255.
        EXPECT_EQ(run.exitCode, 255);
    }
}

TEST(DownloaderArgument, NotJsonGivesOneResultLineWithTheParserError)
{
    // The first text breaks off inside an object; the second is valid JSON whose url is an array.
    // Both are encoded properly, so the failure must carry another text than the argument error of
    // the test above.
    for (const QString& json : { QString("{\"url\": "), QString(R"({"url": ["x"]})") }) {
        const TransferRun run = TransferProgram::run("vtl_downloader", { Utils::argCyclicShiftEncode(json) });
        ASSERT_EQ(run.lines.size(), 1) << run.output.constData();
        EXPECT_TRUE(run.lines[0].startsWith("RESULT FAILURE ")) << run.output.constData();
        EXPECT_FALSE(run.lines[0].contains("命令行参数错误"));
        EXPECT_EQ(run.exitCode, 255);
    }
}

class DownloaderFromStorage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        storage = std::make_unique<S3rverServer>();
        // The outcome is kept, not asserted here, so that SetUp can fail each test with the
        // server's error text; a fatal failure there also keeps the test body from running.
        storageUp = storage->start("results");
    }

    static void TearDownTestSuite() { storage.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(storageUp) << storage->errorText().toStdString();
        folder = TestEnv::freshDir("download");
    }

    static inline std::unique_ptr<S3rverServer> storage;
    static inline bool storageUp = false;
    QString folder;
};

TEST_F(DownloaderFromStorage, FetchesFilesAtEveryRangeEdgeIntoNewFolders)
{
    // Parts start 1048575 bytes apart: 1048575 bytes fit in one part, 1048576 need two, and 5 *
    // 1048576 + 3 is 8 bytes more than five such steps, hence six.
    const struct
    {
        qint64 size;
        int parts;
    } cases[] = { { 1, 1 }, { 1048575, 1 }, { 1048576, 2 }, { 1048577, 2 }, { 3000000, 3 }, { 5 * 1048576 + 3, 6 } };
    for (const auto& c : cases) {
        const QByteArray data = randomBytes(c.size);
        const QString key = "任务/" + QString::number(c.size) + "/result 1.7z";
        ASSERT_TRUE(storage->putObject(key, data));
        // The test creates neither folder above the file, so the program has to. Blanks and
        // non-ASCII letters occur in both the key and the path.
        const QString target = folder + "/" + QString::number(c.size) + "/新 文件夹/result.7z";
        const TransferRun run = download(storage->objectUrl(key), target);

        EXPECT_EQ(run.lines.value(0),
            "Content length: " + QString::number(c.size) + " Part count: " + QString::number(c.parts))
            << run.output.constData();
        EXPECT_EQ(run.lines.mid(run.lines.size() - 2), QStringList({ "RESULT SUCCESS NIL", "RESULT SUCCESS NIL" }))
            << run.output.constData();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(readFile(target) == data) << c.size;
    }
}

TEST_F(DownloaderFromStorage, TakesTheArgumentFromStandardInputAfterADash)
{
    const QByteArray data = randomBytes(1500000);
    ASSERT_TRUE(storage->putObject("stdin.7z", data));
    const QString target = folder + "/result.7z";
    const QString argument
        = TransferProgram::argument({ { "url", storage->objectUrl("stdin.7z") }, { "save_filename", target } });
    // The newline ends the input line and is not part of the encoded argument, so the program must
    // do without it when decoding.
    const TransferRun run = TransferProgram::run(
        "vtl_downloader", { "-" }, TransferProgram::quickPauses(), 120000, argument.toLatin1() + "\n");
    EXPECT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_TRUE(readFile(target) == data);

    const TransferRun bad = TransferProgram::run("vtl_downloader", { "-" }, {}, 120000, "*bad*\n");
    ASSERT_EQ(bad.lines.size(), 1) << bad.output.constData();
    EXPECT_TRUE(bad.lines[0].startsWith("RESULT FAILURE 命令行参数错误 ")) << bad.output.constData();
}

TEST_F(DownloaderFromStorage, CutsALongerExistingFile)
{
    const QByteArray data = randomBytes(1500000);
    ASSERT_TRUE(storage->putObject("short.7z", data));
    const QString target = folder + "/result.7z";
    // Without a cut to the new length, 2500000 old bytes would remain behind the 1500000 new ones.
    writeFile(target, QByteArray(4000000, 'x'));
    const TransferRun run = download(storage->objectUrl("short.7z"), target);
    ASSERT_EQ(run.lines.value(run.lines.size() - 1), "RESULT SUCCESS NIL") << run.output.constData();
    EXPECT_EQ(QFileInfo(target).size(), data.size());
    EXPECT_TRUE(readFile(target) == data);
}

TEST_F(DownloaderFromStorage, AMissingObjectEndsAfterOneTryWith404)
{
    const TransferRun run = download(storage->objectUrl("missing.7z"), folder + "/result.7z");
    EXPECT_EQ(run.lines, QStringList({ "ERROR http status code: 404", "RESULT FAILURE 404", "RESULT FAILURE 404" }));
    // A failed transfer still exits with 0, unlike a bad argument with its 255; only the RESULT
    // lines tell the caller.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "/result.7z"));
}

TEST_F(DownloaderFromStorage, ReportsProgressWithTheSizeText)
{
    const QByteArray data = randomBytes(5 * 1048576 + 3);
    ASSERT_TRUE(storage->putObject("progress.7z", data));
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    // With no interval to wait out between reports, each of the file's six parts gets its own
    // PROGRESS line.
    environment["VTL_TRANSFER_PROGRESS_INTERVAL_MS"] = "0";
    const TransferRun run = download(storage->objectUrl("progress.7z"), folder + "/result.7z", environment);

    const QStringList progress = run.linesStartingWith("PROGRESS");
    ASSERT_EQ(progress.size(), 6) << run.output.constData();
    const QRegularExpression form(QStringLiteral("^PROGRESS (\\d+) 5MB \\d+\\.\\d\\dM/s$"));
    int previous = 0;
    for (const QString& line : progress) {
        const QRegularExpressionMatch match = form.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_GE(match.captured(1).toInt(), previous);
        previous = match.captured(1).toInt();
    }
    EXPECT_EQ(previous, 100);
}

TEST(DownloaderAddress, OnlyHttpAndHttpsAreFetched)
{
    const QString folder = TestEnv::freshDir("download");
    for (const QString& url : { QString("file:///etc/hostname"), QString("ftp://127.0.0.1/x"), QString("not a url") }) {
        const TransferRun run = download(url, folder + "/result.7z");
        // Ten ERROR lines, one for each try: a refused address is tried again, whereas a 404 ends
        // the run at once.
        EXPECT_EQ(run.count("ERROR 创建请求失败: "), 10) << run.output.constData();
        EXPECT_TRUE(run.linesStartingWith("RESULT").value(0).startsWith("RESULT FAILURE ")) << run.output.constData();
        EXPECT_FALSE(QFileInfo::exists(folder + "/result.7z"));
    }
}
