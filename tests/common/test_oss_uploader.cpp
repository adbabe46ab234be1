/*
 * Tests how OssUploader runs the external program vtl_uploader and turns its output into progress
 * calls, a result and a message. Most tests put a shell script in the program's place, so that the
 * exact bytes, their split over reads and the exit are under control; two run the real program
 * against a local HTTP or S3 server. The application directory decides which program is started,
 * so each test sets it before exec(). The message is read once exec() has returned, and on success
 * too, where it is the third word of the result line.
 */
#include "oss_uploader.h"
#include "platform/app_paths.h"
#include "log_capture.h"
#include "runner_fakes.h"
#include "s3rver_server.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

using RunnerFakes::appDirWithScript;
using RunnerFakes::printing;
using RunnerFakes::readFile;
using Progress = std::vector<std::pair<int, std::string>>;

namespace {

OssUploader::OssEntry sampleEntry()
{
    // In order: key id, secret, bucket, endpoint, region, object key, local file. The quote in the
    // secret makes JSON escaping visible, and the spaces and Chinese characters show whether paths
    // survive as UTF-8. kSampleJson spells out the same values and has to change with them.
    return { "AK-ID-1", "SK/secret\"9", "bucket-a", "http://127.0.0.1:9000", "cn-east", "tasks/42/场景 1.7z",
        "/data/场景 目录/场景 1.7z" };
}

// What the program must receive for sampleEntry(): compact, keys in order.
const std::string kSampleJson
    = "{\"local_filename\":\"/data/场景 目录/场景 1.7z\",\"oss_ak\":\"AK-ID-1\","
      "\"oss_bucket\":\"bucket-a\",\"oss_endpoint\":\"http://127.0.0.1:9000\","
      "\"oss_key\":\"tasks/42/场景 1.7z\",\"oss_region\":\"cn-east\",\"oss_sk\":\"SK/secret\\\"9\"}";

// Runs an uploader against a fake vtl_uploader with this script body.
RunnerFakes::TransferRun<Progress> runWith(const QByteArray& body)
{
    appDirWithScript("vtl_uploader", body);
    OssUploader uploader(sampleEntry());
    RunnerFakes::TransferRun<Progress> run;
    // The callback fills run while exec() is running, so progress is complete by the time the
    // result and message are stored.
    uploader.progressCallback
        = [&run](int percent, const std::string& speed) { run.progress.emplace_back(percent, speed); };
    run.result = uploader.exec();
    run.error = uploader.getErrorMessage();
    return run;
}

} // namespace

TEST(OssUploader, TurnsTheProgramsLinesIntoProgressAndAVerdict)
{
    // Each row gives a name, the script, then the expected result, message and progress. A
    // progress line counts only if single spaces cut it into three words: "PROGRESS  37 2.15M/s"
    // has an empty fourth piece and is dropped, while "PROGRESS abc 1.00M/s" passes with a
    // percentage of 0. The pieces "PROGR", "ESS 44 3.0" and "0M/s" must join into 44 at 3.00M/s.
    // Failure text loses the blanks at its end but keeps the double space inside.
    const RunnerFakes::TransferCase<Progress> cases[] = {
        { "success",
            printing({ "版本 1.0.0.0\nbucket-a cn-east http://127.0.0.1:9000\n", "PROGRESS 37 2.15M/s\n",
                "RESULT SUCCESS NIL\n", "RESULT SUCCESS NIL\n" }),
            true, "NIL", { { 37, "2.15M/s" } } },
        { "failure text from the third word on",
            printing({ "RESULT FAILURE 上传分片失败 part 3:  timeout \n",
                "RESULT FAILURE 上传分片失败 part 3:  timeout \n" }),
            false, "上传分片失败 part 3:  timeout", {} },
        { "a failure's text over several lines",
            printing({ "RESULT FAILURE line one\nline two\n", "RESULT FAILURE line one\nline two\n" }), false,
            "line one\nline two", {} },
        { "the last result wins over an earlier failure",
            printing({ "RESULT FAILURE early\n", "RESULT SUCCESS NIL\n" }), true, "NIL", {} },
        { "the last result wins over an earlier success", printing({ "RESULT SUCCESS NIL\n", "RESULT FAILURE late\n" }),
            false, "late", {} },
        { "a file name holding RESULT SUCCESS is no verdict",
            printing({ "ERROR 打开文件失败 /data/RESULT SUCCESS.7z\n",
                "RESULT FAILURE open /data/RESULT SUCCESS.7z failed\n" }),
            false, "open /data/RESULT SUCCESS.7z failed", {} },
        { "RESULT inside another line only", printing({ "ERROR stat /x/RESULT SUCCESS NIL\n" }), false,
            "上传程序意外退出", {} },
        { "a bare failure line keeps the earlier text", printing({ "RESULT FAILURE first text\n", "RESULT FAILURE\n" }),
            false, "first text", {} },
        { "progress lines of three words only, however they are read",
            printing({ "PROGRESS  37 2.15M/s\n", "PROGRESS abc 1.00M/s\n", "PROGRESS 5 1.00M/s extra\n", "PROGRESS 9\n",
                "PROGRESS 12 0.50M/s\nPROGRESS 13 0.60M/s\n", "PROGR", "ESS 44 3.0", "0M/s\n",
                "RESULT SUCCESS NIL\n" }),
            true, "NIL", { { 0, "1.00M/s" }, { 12, "0.50M/s" }, { 13, "0.60M/s" }, { 44, "3.00M/s" } } },
        { "a result in the same read as a progress line",
            printing({ "PROGRESS 99 1.00M/s\nRESULT FAILURE disk full\n" }), false, "disk full",
            { { 99, "1.00M/s" } } },
        { "a result split over two reads", printing({ "RESU", "LT SUCCESS NIL\n" }), true, "NIL", {} },
        { "a last line without a line break", printing({ "RESULT SUCCESS NIL" }), true, "NIL", {} },
        { "the exit status is not looked at", "printf 'RESULT SUCCESS NIL\\n'\nexit 3", true, "NIL", {} },
        { "standard error is never read", "echo 'RESULT SUCCESS NIL' >&2\necho 'PROGRESS 50 1.00M/s' >&2", false,
            "上传程序意外退出", {} },
        { "the program dies without a result", "printf 'PROGRESS 10 1.00M/s\\n'\nkill -9 $$", false, "上传程序意外退出",
            { { 10, "1.00M/s" } } },
    };
    RunnerFakes::expectTransferCases<Progress>(cases, runWith);
}

TEST(OssUploader, PassesTheSevenSettingsAsOneScrambledCompactJsonArgumentOnStandardInput)
{
    // The recorder script stores what it receives, and recordedArgument() gives it back as plain
    // JSON, so the comparison covers key order, escaping and spacing as well as the values.
    const QString dir = appDirWithScript("vtl_uploader", RunnerFakes::kArgumentRecorder);
    OssUploader uploader(sampleEntry());
    ASSERT_TRUE(uploader.exec());

    EXPECT_EQ(RunnerFakes::recordedArgument(dir), kSampleJson);
}

namespace {

// The command line of a running child of this process whose executable is
// named program, as its items; empty while there is none.
QList<QByteArray> childCommandLine(const QString& program)
{
    for (const QString& pid : QDir("/proc").entryList({ "[0-9]*" }, QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        // A process can end between the listing and this open, which is no error here.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ..."
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or brackets, so the split starts after
        // the last one. "812 (a b) S 790 ..." becomes "S", "790", ..., which puts the parent's pid
        // at index 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Between fork and exec a child still shows this test's own executable, so it is passed
        // over until the program has really been started. A script would show its interpreter
        // here, which is why the caller needs the real program.
        if (fields.value(1).toLongLong() != ::getpid()
            || QFileInfo(QFile::symLinkTarget("/proc/" + pid + "/exe")).fileName() != program)
            continue;
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly)) {
            QByteArray items = cmdline.readAll();
            items.chop(1); // each item ends with a zero byte
            return items.split('\0');
        }
    }
    return {};
}

} // namespace

TEST(OssUploader, TheRunningProgramsCommandLineHoldsNoSecret)
{
    // Storage that answers the first request only after the test has looked.
    ScriptedHttpServer storage([](const ScriptedRequest&) {
        ScriptedResponse answer;
        answer.status = 503;
        answer.delayMs = 30000;
        return answer;
    });
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString file = TestEnv::freshDir("scene") + "/scene.7z";
    RunnerFakes::writeFile(file, RunnerFakes::randomBytes(1000));
    const OssUploader::OssEntry entry { "AKID-on-stdin", "SK-on-stdin", "bucket-a", storage.url(""), "cn-east",
        "tasks/1/scene.7z", file };

    QList<QByteArray> commandLine;
    // The condition is polled while exec() is blocked. Waiting for a request as well as the
    // command line proves that the program has already taken in its settings, so the arguments are
    // looked at in a working upload and not just at its start.
    const RunnerFakes::StoppedRun run = RunnerFakes::stopWhileRunning<OssUploader>(
        [&] { return std::make_unique<OssUploader>(entry); }, [](OssUploader& uploader) { return uploader.exec(); },
        [&] {
            commandLine = childCommandLine("vtl_uploader");
            return !commandLine.isEmpty() && !storage.requests().isEmpty();
        },
        [](OssUploader& uploader) { uploader.kill(); });
    ASSERT_TRUE(run.started);
    // Comparing the whole list rules out the secret in any form, scrambled or not, because nothing
    // but the path and "-" may be there.
    EXPECT_EQ(commandLine, QList<QByteArray>({ AppPaths::programPath("vtl_uploader").toUtf8(), "-" }));
    // The program did get both, and signs with them.
    const QByteArray authorization = storage.requests().value(0).header("authorization");
    // An S3 signature header names the key id in the clear, followed by a slash, but holds the
    // secret only as part of a computed signature, so the id is what can be looked for.
    EXPECT_TRUE(authorization.contains("Credential=AKID-on-stdin/")) << authorization.constData();
}

TEST(OssUploader, MissingProgramFailsToStart)
{
    TestEnv::setEnv("VTL_APP_DIR", TestEnv::freshDir("empty-app"));
    OssUploader uploader(sampleEntry());
    LogCapture log;
    EXPECT_FALSE(uploader.exec());
    // rfind with position 0 tests for a prefix. The size check after it requires some detail
    // behind the fixed text.
    EXPECT_EQ(uploader.getErrorMessage().rfind("拉起上传程序失败 ", 0), 0u) << uploader.getErrorMessage();
    EXPECT_GT(uploader.getErrorMessage().size(), std::string("拉起上传程序失败 ").size());
    EXPECT_TRUE(log.mentions("拉起进程错误: " + AppPaths::programPath("vtl_uploader")));
}

// The program's pid lands in a file, then it prints progress and sleeps.
const QByteArray kSleeper = "echo $$ > \"$(dirname \"$0\")/pid\"\nprintf 'PROGRESS 5 1.00M/s\\n'\nexec sleep 30";

TEST(OssUploader, KillFromAnotherThreadEndsTheProgramAndExecFails)
{
    const std::pair<const char*, std::function<void(OssUploader&)>> stops[] = {
        { "kill", [](OssUploader& uploader) { uploader.kill(); } },
        { "application quits",
            [](OssUploader&) {
                // A direct call runs the connected slots at once in the calling thread, while the
                // application itself goes on running for the tests that follow.
                QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
            } },
    };
    for (const auto& stop : stops) {
        const QString dir = appDirWithScript("vtl_uploader", kSleeper);
        std::atomic<bool> progressed { false };
        // A new capture for each way of stopping, so that the first kill's log line cannot satisfy
        // the check for the second.
        LogCapture log;
        const RunnerFakes::StoppedRun run = RunnerFakes::stopWhileRunning<OssUploader>(
            [&] {
                auto uploader = std::make_unique<OssUploader>(sampleEntry());
                // The script writes its pid before it prints progress, so once this flag is set
                // the pid file can be read.
                uploader->progressCallback = [&](int, const std::string&) { progressed = true; };
                return uploader;
            },
            [](OssUploader& uploader) { return uploader.exec(); }, [&] { return progressed.load(); }, stop.second);
        ASSERT_TRUE(run.started) << stop.first;
        EXPECT_TRUE(run.endedSoon) << stop.first;
        EXPECT_FALSE(run.result) << stop.first;
        EXPECT_EQ(run.error, "上传程序意外退出") << stop.first;
        // The script ends in exec, so sleep takes over the shell's pid and the recorded number is
        // that of the process to be killed.
        EXPECT_FALSE(RunnerFakes::processAlive(readFile(dir + "/pid").trimmed().toLongLong())) << stop.first;
        EXPECT_TRUE(log.mentions("杀掉上传程序 " + AppPaths::programPath("vtl_uploader"))) << stop.first;
    }
}

TEST(OssUploader, KillBeforeStartAfterEndAndTwiceIsSafe)
{
    const QString dir = appDirWithScript("vtl_uploader",
        "touch \"$(dirname \"$0\")/started\"\n"
        "printf 'RESULT SUCCESS NIL\\n'");
    OssUploader early(sampleEntry());
    // A kill before the start is remembered: the later exec() fails without launching anything.
    // The marker file must be checked before the second uploader runs, since that one creates it.
    early.kill();
    early.kill();
    EXPECT_FALSE(early.exec());
    EXPECT_EQ(early.getErrorMessage(), "上传程序意外退出");
    EXPECT_FALSE(QFile::exists(dir + "/started")) << "nothing starts after a kill";

    OssUploader late(sampleEntry());
    EXPECT_TRUE(late.exec());
    late.kill();
    late.kill();
    // Killing after the end must not replace the message of a finished upload.
    EXPECT_EQ(late.getErrorMessage(), "NIL");
    EXPECT_TRUE(QFile::exists(dir + "/started"));
}

TEST(OssUploader, NeverLogsTheSecretOrTheArgument)
{
    appDirWithScript("vtl_uploader", printing({ "版本 1.0.0.0\n", "RESULT FAILURE denied\n" }));
    LogCapture log;
    OssUploader uploader(sampleEntry());
    EXPECT_FALSE(uploader.exec());
    uploader.kill();

    // These two checks show that the log was captured at all; with an empty log the two below
    // would pass without proving anything.
    EXPECT_TRUE(log.mentions(AppPaths::programPath("vtl_uploader")));
    EXPECT_TRUE(log.mentions("RESULT FAILURE denied")) << "the transcript is logged";
    // The text stops before the quote in the secret, so it matches both the raw and the
    // JSON-escaped form.
    EXPECT_FALSE(log.mentions("SK/secret"));
    // The first 16 characters are enough to find the argument even if a log line had cut it short.
    EXPECT_FALSE(log.mentions(Utils::argCyclicShiftEncode(QString::fromStdString(kSampleJson)).left(16)));
}

TEST(OssUploader, UploadsAFileThroughTheRealProgramToS3Storage)
{
    S3rverServer storage;
    ASSERT_TRUE(storage.start("scenes")) << storage.errorText().toStdString();
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    ASSERT_TRUE(QFile::exists(AppPaths::programPath("vtl_uploader")));
    const QString file = TestEnv::freshDir("场景 目录") + "/场景 1.7z";
    // Random content makes a lost, repeated or swapped piece show up in the comparison with the
    // stored object.
    const QByteArray data = RunnerFakes::randomBytes(12 * 1024 * 1024);
    RunnerFakes::writeFile(file, data);

    OssUploader uploader({ storage.accessKey(), storage.secretKey(), storage.bucket(), storage.endpoint(),
        storage.region(), "tasks/42/scene 1.7z", file });
    std::vector<std::pair<int, std::string>> progress;
    uploader.progressCallback
        = [&progress](int percent, const std::string& speed) { progress.emplace_back(percent, speed); };
    // Progress lines as often as the program may print them, so a local upload shows some.
    TestEnv::setEnv("VTL_TRANSFER_PROGRESS_INTERVAL_MS", "1");
    // The program inherits the interval from the environment, so it is set before exec(). A failed
    // EXPECT does not leave the test, so the variable is removed either way and later tests are
    // not affected.
    EXPECT_TRUE(uploader.exec()) << uploader.getErrorMessage();
    qunsetenv("VTL_TRANSFER_PROGRESS_INTERVAL_MS");
    EXPECT_EQ(uploader.getErrorMessage(), "NIL");
    EXPECT_EQ(storage.readObject("tasks/42/scene 1.7z"), data);
    // The loop below checks nothing when the list is empty.
    EXPECT_FALSE(progress.empty());
    for (const auto& [percent, speed] : progress) {
        EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\dM/s$").match(QString::fromStdString(speed)).hasMatch()) << speed;
    }
}
