/*
 * Runs the vtl_uploader program against test storage servers and judges it from outside: by its
 * output lines, their times, its exit code and the object the server holds afterwards. The
 * argument tests need no server, while the others build a JSON settings object for one server, run
 * the program with it and read the stored object back. Both servers live in static members of a
 * base fixture, start before a suite's first test and stay up for the rest of it, so stored
 * objects outlast a single test. A derived fixture skips its tests where moto is not installed.
 */
#include "moto_server.h"
#include "s3rver_server.h"
#include "tampering_proxy.h"
#include "test_env.h"
#include "upload_fixture.h"
#include "utils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace UploadFixture;

namespace {

const char kResultSuccess[] = "RESULT SUCCESS NIL";

} // namespace

TEST(UploaderArgument, NotBase64GivesOneLineAndStatusMinusOne)
{
    // The three cases are characters outside the base64 alphabet, three characters without
    // padding, and no argument at all.
    for (const QStringList& arguments : { QStringList { "not base64!" }, QStringList { "abc" }, QStringList {} }) {
        const TransferRun run = TransferProgram::run("vtl_uploader", arguments);
        ASSERT_EQ(run.lines.size(), 1) << run.output.constData();
        EXPECT_TRUE(run.lines[0].startsWith("RESULT FAILURE 命令行参数错误 ")) << run.output.constData();
        // The prefix alone is not enough; some detail must follow it.
        EXPECT_GT(run.lines[0].size(), QString("RESULT FAILURE 命令行参数错误 ").size());
        // A status of -1 reaches the parent as its low eight bits, 255.
        EXPECT_EQ(run.exitCode, 255);
    }
}

TEST(UploaderArgument, NotJsonGivesTheVersionLineThenTheParserError)
{
    // Each text is properly encoded, so decoding succeeds and the failure comes from the parser:
    // no JSON, a number where a string belongs, and an array instead of an object.
    for (const QString& json : { QString("not json"), QString(R"({"oss_ak": 5})"), QString("[]") }) {
        const TransferRun run = TransferProgram::run("vtl_uploader", { Utils::argCyclicShiftEncode(json) });
        ASSERT_EQ(run.lines.size(), 2) << run.output.constData();
        EXPECT_EQ(run.lines[0], "版本 1.0.0.0");
        EXPECT_TRUE(run.lines[1].startsWith("RESULT FAILURE 命令行参数错误 ")) << run.output.constData();
        EXPECT_EQ(run.exitCode, 255);
    }
}

class UploaderWithStorage : public ::testing::Test
{
protected:
    // GoogleTest calls this once for each suite, so the derived fixture's suite gets servers of
    // its own in the same static members.
    static void SetUpTestSuite()
    {
        s3rver = std::make_unique<S3rverServer>();
        s3rverUp = s3rver->start("scenes");
        motoInstalled = MotoServer::installed();
        // The object is made even without moto, so tests may call moto.get() or errorText(); the
        // && below then keeps start() from being tried.
        moto = std::make_unique<MotoServer>();
        motoUp = motoInstalled && moto->start("signed");
    }

    static void TearDownTestSuite()
    {
        s3rver.reset();
        moto.reset();
    }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(s3rverUp) << s3rver->errorText().toStdString();
        folder = TestEnv::freshDir("upload");
    }

    // s3rver checks no signature; moto does, but Debian 12 packages none.
    static constexpr const char* kNoMoto = "the signature checks need moto for python3, which is not installed";

    static QJsonObject settingsFor(const S3TestServer& server, const QString& key, const QString& file)
    {
        return settings(server.endpoint(), server.bucket(), key, file, server.accessKey(), server.secretKey());
    }

    static inline std::unique_ptr<S3rverServer> s3rver;
    static inline std::unique_ptr<MotoServer> moto;
    static inline bool s3rverUp = false;
    static inline bool motoUp = false;
    // Kept apart from motoUp: a moto that is not installed skips tests, but one that is installed
    // and does not start fails them.
    static inline bool motoInstalled = false;
    QString folder;
};

// The tests that need moto's signature checks.
class UploaderWithMoto : public UploaderWithStorage
{
protected:
    void SetUp() override
    {
        // An ASSERT that fails in the base returns only from the base's SetUp, so the lines below
        // still run; the test body does not.
        UploaderWithStorage::SetUp();
        if (!motoInstalled)
            GTEST_SKIP() << kNoMoto;
        ASSERT_TRUE(motoUp) << moto->errorText().toStdString();
    }
};

TEST_F(UploaderWithStorage, StoresFilesAtEveryPartSizeEdge)
{
    const struct
    {
        // Parts hold 5 * kMiB, so one byte more makes a second part of 1 byte, and 2 * 5 * kMiB +
        // 7 makes two full parts and one of 7 bytes.
        qint64 size;
        int parts;
    } cases[] = { { 1, 1 }, { 5 * kMiB - 1, 1 }, { 5 * kMiB, 1 }, { 5 * kMiB + 1, 2 }, { 2 * 5 * kMiB + 7, 3 } };
    for (const auto& c : cases) {
        const QByteArray data = randomBytes(c.size);
        const QString file = writeFile(folder + "/场景 " + QString::number(c.size) + ".7z", data);
        const QString key = "任务/" + QString::number(c.size) + "/scene 1.7z";
        QJsonObject arguments = settingsFor(*s3rver, key, file);
        // The client may leave the region out and add keys the program does not know.
        arguments.remove("oss_region");
        arguments.insert("oss_unknown", "ignored");
        const TransferRun run = upload(arguments);

        // Three opening lines and two result lines are certain. Progress lines may come between
        // them, so the results are taken from the end.
        ASSERT_GE(run.lines.size(), 5) << run.output.constData();
        EXPECT_EQ(run.lines[0], "版本 1.0.0.0");
        EXPECT_EQ(run.lines[1], "scenes  " + s3rver->endpoint());
        EXPECT_EQ(run.lines[2],
            file + " => " + key + " 文件大小: " + QString::number(c.size) + " 分片数量: " + QString::number(c.parts));
        EXPECT_EQ(run.lines.mid(run.lines.size() - 2), QStringList({ kResultSuccess, kResultSuccess }));
        EXPECT_EQ(run.count("ERROR"), 0) << run.output.constData();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(s3rver->readObject(key), std::optional<QByteArray>(data)) << c.size;
    }
}

TEST_F(UploaderWithMoto, SignedUploadsReadBackIdenticalAndLeaveNoParts)
{
    // The sizes cover an empty file, exactly one part, a second part of one byte, and three parts
    // of 5, 5 and 1 MiB + 3 bytes.
    for (const qint64 size : { qint64(0), 5 * kMiB, 5 * kMiB + 1, 11 * kMiB + 3 }) {
        const QByteArray data = randomBytes(size);
        const QString file = writeFile(folder + "/scene.7z", data);
        const QString key = "tasks/" + QString::number(size) + ".7z";
        const TransferRun run = upload(settingsFor(*moto, key, file));
        // value() gives an empty string when there is no output, so the check fails instead of
        // reading out of range.
        ASSERT_EQ(run.lines.value(run.lines.size() - 1), kResultSuccess) << run.output.constData();
        EXPECT_EQ(run.count("ERROR"), 0) << run.output.constData();
        EXPECT_EQ(moto->readObject(key), std::optional<QByteArray>(data)) << size;
        EXPECT_FALSE(run.output.contains(moto->secretKey().toUtf8()));
    }
    // An empty optional would not equal this empty list, so the server must really have answered
    // that nothing is pending.
    EXPECT_EQ(moto->pendingUploads(), std::optional<QStringList>(QStringList()));
}

TEST_F(UploaderWithStorage, APartDamagedOnItsWayFailsAndIsSentAgain)
{
    // Both servers answer with the MD5 of the bytes they stored, which the
    // program compares with the digest of what it sent.
    const QByteArray data = randomBytes(2 * 5 * kMiB + 7);
    const QString file = writeFile(folder + "/scene.7z", data);
    // s3rver comes first because GTEST_SKIP leaves the whole test, and its half should run without
    // moto too.
    for (S3TestServer* server : { static_cast<S3TestServer*>(s3rver.get()), static_cast<S3TestServer*>(moto.get()) }) {
        if (server == moto.get()) {
            if (!motoInstalled)
                GTEST_SKIP() << "s3rver's half ran; " << kNoMoto;
            ASSERT_TRUE(motoUp) << moto->errorText().toStdString();
        }
        // One bit of the second part's body flips on its first way through.
        TamperingProxy proxy(server->port(), [](const QByteArray& method, const QByteArray& target) {
            // The trailing & keeps partNumber=20 and the like from matching.
            return method == "PUT" && target.contains("partNumber=2&");
        });
        QJsonObject arguments = settingsFor(*server, "tasks/damaged.7z", file);
        // Only the program goes through the proxy; the object is read back from the server
        // directly.
        arguments["oss_endpoint"] = proxy.endpoint();
        const TransferRun run = upload(arguments);

        EXPECT_EQ(proxy.tampered(), 1) << server->endpoint().toStdString();
        EXPECT_EQ(run.count("ERROR UploadPart 失败 分片2: the part was stored with MD5 "), 1) << run.output.constData();
        EXPECT_EQ(run.linesStartingWith("RESULT").value(0), kResultSuccess) << run.output.constData();
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
        EXPECT_TRUE(server->readObject("tasks/damaged.7z") == data) << server->endpoint().toStdString();
    }
}

TEST_F(UploaderWithMoto, SignsAKeyThatNeedsEncoding)
{
    // The key's path is signed as sent, percent-encoded. (moto checks the path
    // as its web framework rebuilds it, which for non-ASCII bytes and some
    // reserved characters is not what was sent, so the key holds a space.)
    const QByteArray data = randomBytes(1000);
    const QString file = writeFile(folder + "/scene.7z", data);
    const QString key = "tasks/scene 1.7z";
    const TransferRun run = upload(settingsFor(*moto, key, file));
    ASSERT_EQ(run.lines.value(run.lines.size() - 1), kResultSuccess) << run.output.constData();
    EXPECT_EQ(moto->readObject(key), std::optional<QByteArray>(data));
}

TEST_F(UploaderWithMoto, AWrongSecretFailsAllTenTriesWithoutShowingSecrets)
{
    const QString file = writeFile(folder + "/scene.7z", randomBytes(1000));
    QJsonObject arguments = settingsFor(*moto, "tasks/refused.7z", file);
    arguments["oss_sk"] = "wrong-secret-value";
    // Kept in a variable because the output is searched for the encoded argument as well, which
    // carries the secret in another form.
    const QString argument = TransferProgram::argument(arguments);
    const TransferRun run = TransferProgram::run("vtl_uploader", { argument }, TransferProgram::quickPauses());

    EXPECT_EQ(run.count("ERROR CreateMultipartUpload"), 10) << run.output.constData();
    const QStringList results = run.linesStartingWith("RESULT");
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].startsWith("RESULT FAILURE SignatureDoesNotMatch: ")) << results[0].toStdString();
    EXPECT_EQ(results[0], results[1]);
    // A failed upload still exits with 0; the caller learns the outcome from the RESULT lines.
    // Only bad arguments gave 255 above.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.output.contains("wrong-secret-value"));
    EXPECT_FALSE(run.output.contains(argument.toUtf8()));
    EXPECT_FALSE(moto->readObject("tasks/refused.7z"));
}

TEST_F(UploaderWithStorage, AMissingFileFailsTenTimesWithAPauseAfterEach)
{
    QMap<QString, QString> environment = TransferProgram::quickPauses();
    // Long enough to measure: ten pauses of 40 ms put the first result line at 400 ms or later,
    // while nine would account for only 360.
    environment["VTL_TRANSFER_RETRY_PAUSE_MS"] = "40";
    const TransferRun run = upload(settingsFor(*s3rver, "k", folder + "/missing.7z"), environment);

    EXPECT_EQ(run.count("ERROR 查询文件信息失败: "), 10) << run.output.constData();
    const QStringList results = run.linesStartingWith("RESULT");
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].startsWith("RESULT FAILURE stat " + folder + "/missing.7z: ")) << results[0].toStdString();
    // Ten pauses, the last one included, come before the result line.
    EXPECT_GE(run.lineTimes[run.lines.indexOf(results[0])], 10 * 40);
}

TEST_F(UploaderWithMoto, ReportsProgressThenTwoResultLinesHalfASecondApart)
{
    const QByteArray data = randomBytes(3 * 5 * kMiB);
    const QString file = writeFile(folder + "/scene.7z", data);
    QMap<QString, QString> environment;
    // With no interval to wait out, each of the three parts gives a line, about 33, 66 and 100
    // percent. The result pause is not shortened here, so its real 500 ms can be measured below.
    environment["VTL_TRANSFER_PROGRESS_INTERVAL_MS"] = "0";
    const TransferRun run = upload(settingsFor(*moto, "tasks/progress.7z", file), environment);

    const QStringList progress = run.linesStartingWith("PROGRESS");
    ASSERT_EQ(progress.size(), 3) << run.output.constData();
    const QRegularExpression form(QStringLiteral("^PROGRESS (\\d+) \\d+\\.\\d\\dM/s$"));
    int previous = 0;
    for (const QString& line : progress) {
        const QRegularExpressionMatch match = form.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_GE(match.captured(1).toInt(), previous);
        previous = match.captured(1).toInt();
    }
    EXPECT_EQ(previous, 100);

    const int first = run.lines.indexOf(kResultSuccess);
    ASSERT_GE(first, 0) << run.output.constData();
    ASSERT_EQ(run.lines.value(first + 1), kResultSuccess);
    // The 50 ms below the real pause allow for the first line being read late.
    EXPECT_GE(run.lineTimes[first + 1] - run.lineTimes[first], 450);
    EXPECT_EQ(moto->readObject("tasks/progress.7z"), std::optional<QByteArray>(data));
}
