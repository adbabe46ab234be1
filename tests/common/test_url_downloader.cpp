/*
 * Checks UrlDownloader, which runs the program vtl_downloader and turns the lines it prints into
 * progress reports, a verdict and an error text. Some tests put a shell script in the place of
 * that program, so that its output, its death or its deafness to signals can be chosen; the last
 * two run the real program against a local HTTP server and a local object store. The application
 * folder has to be set up before exec, because the program is looked up there. The stop grace and
 * the progress interval hold for the whole process, so the tests that change them put them back.
 */
#include "child_process.h"
#include "platform/app_paths.h"
#include "log_capture.h"
#include "runner_fakes.h"
#include "s3rver_server.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "url_downloader.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using RunnerFakes::appDirWithScript;
using RunnerFakes::printing;
using RunnerFakes::readFile;
using Progress = std::vector<std::tuple<int, std::string, std::string>>;

namespace {

// A signed address: its query is as secret as a password.
const std::string kUrl = "http://127.0.0.1:9000/results/42.7z?X-Amz-Signature=0badc0ffee&X-Amz-Expires=600";
// The blank and the Chinese characters must reach the program as plain UTF-8; the argument test
// below compares them unescaped.
const std::string kSaveFilename = "/data/结果 目录/42.7z";

// Runs one download with the given script as the program. It has the shape expectTransferCases
// asks for, so that each row of a case table can be run through it.
RunnerFakes::TransferRun<Progress> runWith(const QByteArray& body)
{
    appDirWithScript("vtl_downloader", body);
    UrlDownloader downloader(kUrl, kSaveFilename);
    RunnerFakes::TransferRun<Progress> run;
    downloader.progressCallback = [&run](int percent, const std::string& size, const std::string& speed) {
        run.progress.emplace_back(percent, size, speed);
    };
    run.result = downloader.exec();
    // Read on success too: the error text is then the third word of the RESULT line, NIL in the
    // table below.
    run.error = downloader.getErrorMessage();
    return run;
}

} // namespace

TEST(UrlDownloader, TurnsTheProgramsLinesIntoProgressAndAVerdict)
{
    // Of the three PROGRESS lines in the first case only the one with 42 has four words; the one
    // with 43 lacks the speed and the one with 44 has a word too many, so both are dropped without
    // failing the run. A repeated RESULT line changes nothing. Progress reported before the
    // program dies stays reported, and the fixed text about an unexpected exit takes the place of
    // a result.
    const RunnerFakes::TransferCase<Progress> cases[] = {
        { "success with four-word progress lines",
            printing({ "文件大小 1073741824 分片数 103\n", "PROGRESS 42 1GB 3.10M/s\n", "PROGRESS 43 1GB\n",
                "PROGRESS 44 1GB 3.10M/s 9\n", "RESULT SUCCESS NIL\n", "RESULT SUCCESS NIL\n" }),
            true, "NIL", { { 42, "1GB", "3.10M/s" } } },
        { "a refused probe", printing({ "ERROR 探测失败 404\n", "RESULT FAILURE 404\n", "RESULT FAILURE 404\n" }),
            false, "404", {} },
        { "the program dies without a result", "printf 'PROGRESS 10 20MB 1.00M/s\\n'\nkill -9 $$", false,
            "下载程序意外退出", { { 10, "20MB", "1.00M/s" } } },
        { "standard error is never read", "echo 'RESULT SUCCESS NIL' >&2", false, "下载程序意外退出", {} },
    };
    RunnerFakes::expectTransferCases<Progress>(cases, runWith);
}

TEST(UrlDownloader, PassesUrlAndFileAsOneScrambledIndentedJsonArgumentOnStandardInput)
{
    // The recorder script stands in for the program and keeps what arrives on its standard input
    // in the file "input" beside it.
    const QString dir = appDirWithScript("vtl_downloader", RunnerFakes::kArgumentRecorder);
    LogCapture log;
    UrlDownloader downloader(kUrl, kSaveFilename);
    ASSERT_TRUE(downloader.exec());

    // The comparison is exact: keys in alphabetical order, four blanks of indent, slashes not
    // escaped and a newline at the end.
    EXPECT_EQ(RunnerFakes::recordedArgument(dir),
        "{\n    \"save_filename\": \"" + kSaveFilename + "\",\n    \"url\": \"" + kUrl + "\"\n}\n");
    EXPECT_TRUE(log.mentions(AppPaths::programPath("vtl_downloader")));
    EXPECT_FALSE(log.mentions("0badc0ffee")) << "neither the address nor the argument is logged";
    // The raw argument is looked for by its first 16 bytes, so a log line that holds only its
    // beginning is found as well.
    EXPECT_FALSE(log.mentions(readFile(dir + "/input").left(16)));
}

TEST(UrlDownloader, MissingProgramFailsToStart)
{
    // A folder without any program in it makes the start itself fail, before there is an output to
    // read.
    TestEnv::setEnv("VTL_APP_DIR", TestEnv::freshDir("empty-app"));
    UrlDownloader downloader(kUrl, kSaveFilename);
    EXPECT_FALSE(downloader.exec());
    // rfind with position 0 can only match at the very start, so this asks for a prefix; what
    // follows it is left open.
    EXPECT_EQ(downloader.getErrorMessage().rfind("拉起下载程序失败 ", 0), 0u) << downloader.getErrorMessage();
}

TEST(UrlDownloader, KillFromAnotherThreadEndsTheProgramAndExecFails)
{
    // A program that ignores the polite signal is killed once the grace is over.
    ChildProcess::setStopGrace(std::chrono::milliseconds(200));
    // Both scripts write their pid before they print progress, so the file is there once progress
    // has been seen. In the first, exec lets sleep take over the shell's pid, so the recorded
    // process is the one that gets the signal. The second ignores TERM and loops, so it ends only
    // by the kill that follows the 200 ms grace.
    const struct
    {
        const char* name;
        QByteArray script;
    } cases[] = {
        { "ends when asked", "echo $$ > \"$(dirname \"$0\")/pid\"\nprintf 'PROGRESS 5 1GB 1.00M/s\\n'\nexec sleep 30" },
        { "ignores the request", "trap '' TERM\necho $$ > \"$(dirname \"$0\")/pid\"\nprintf 'PROGRESS 5 1GB 1.00M/s\\n'\n"
                                 "while :; do sleep 0.2; done" },
    };
    for (const auto& c : cases) {
        const QString dir = appDirWithScript("vtl_downloader", c.script);
        // Atomic because the callback sets it during exec while the condition is asked from the
        // side that waits to stop the run.
        std::atomic<bool> progressed { false };
        LogCapture log;
        const RunnerFakes::StoppedRun run = RunnerFakes::stopWhileRunning<UrlDownloader>(
            [&] {
                auto downloader = std::make_unique<UrlDownloader>(kUrl, kSaveFilename);
                downloader->progressCallback = [&](int, const std::string&, const std::string&) { progressed = true; };
                return downloader;
            },
            [](UrlDownloader& downloader) { return downloader.exec(); }, [&] { return progressed.load(); },
            [](UrlDownloader& downloader) { downloader.kill(); });
        ASSERT_TRUE(run.started) << c.name;
        EXPECT_TRUE(run.endedSoon) << c.name;
        EXPECT_FALSE(run.result) << c.name;
        EXPECT_EQ(run.error, "下载程序意外退出") << c.name;
        // The verdict alone would not show a program left running, so the recorded pid is looked
        // up as well.
        EXPECT_FALSE(RunnerFakes::processAlive(readFile(dir + "/pid").trimmed().toLongLong())) << c.name;
        EXPECT_TRUE(log.mentions("杀掉下载程序: " + AppPaths::programPath("vtl_downloader"))) << c.name;
    }
    // The grace belongs to the whole process; without this line later tests would go on with 200
    // ms.
    ChildProcess::setStopGrace(std::chrono::milliseconds(3000));

    // A kill that comes before exec is remembered, so the downloader refuses to start even though
    // nothing was running when it was called.
    UrlDownloader idle(kUrl, kSaveFilename);
    idle.kill();
    EXPECT_FALSE(idle.exec()) << "nothing starts after a kill";
}

TEST(UrlDownloader, AStoppedDownloadLeavesNoSideFileBehind)
{
    // 3000000 bytes reach past offset 2097151, so there is data on both sides of the range that is
    // held back.
    const QByteArray data = RunnerFakes::randomBytes(3000000);
    // The middle range never comes, so the program is at work when it is
    // stopped, with the other ranges written and their space set aside.
    ScriptedHttpServer server([&data](const ScriptedRequest& request) {
        ScriptedResponse response = ScriptedHttpServer::rangeAnswer(data, request);
        // The text must match the program's own split of the file to the byte. If the ranges were
        // cut elsewhere, no answer would be held back and the download could finish before it is
        // stopped.
        response.silent = request.header("range") == "bytes=1048575-2097151";
        return response;
    });
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString target = TestEnv::freshDir("save") + "/42";
    const QString side = target + ".vtl-part";
    const RunnerFakes::StoppedRun run = RunnerFakes::stopWhileRunning<UrlDownloader>(
        [&] { return std::make_unique<UrlDownloader>(server.url("/42.7z").toStdString(), target.toStdString()); },
        [](UrlDownloader& downloader) { return downloader.exec(); },
        [&] { return server.requests().size() >= 3 && QFileInfo::exists(side); },
        [](UrlDownloader& downloader) { downloader.kill(); });
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.endedSoon);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.error, "下载程序意外退出");
    EXPECT_FALSE(QFileInfo::exists(side));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(UrlDownloader, DownloadsThroughTheRealProgramAndStopsOnARefusedProbe)
{
    S3rverServer storage;
    ASSERT_TRUE(storage.start("results")) << storage.errorText().toStdString();
    // Exactly 9 MiB, which the progress lines must show as "9MB".
    const QByteArray data = RunnerFakes::randomBytes(9 * 1024 * 1024);
    ASSERT_TRUE(storage.putObject("42/result 1.7z", data));
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    ASSERT_TRUE(QFile::exists(AppPaths::programPath("vtl_downloader")));
    const QString target = TestEnv::freshDir("结果 目录");

    UrlDownloader present(storage.objectUrl("42/result 1.7z").toStdString(), (target + "/结果 1.7z").toStdString());
    Progress progress;
    present.progressCallback = [&progress](int percent, const std::string& size, const std::string& speed) {
        progress.emplace_back(percent, size, speed);
    };
    std::vector<FileIdentity> sides;
    // Keeps each side file it is told of, so that the count can be checked as well as the
    // identity.
    present.sideFileCallback = [&sides](const FileIdentity& side) { sides.push_back(side); };
    // Progress lines as often as the program may print them, so a local download shows some.
    TestEnv::setEnv("VTL_TRANSFER_PROGRESS_INTERVAL_MS", "1");
    EXPECT_TRUE(present.exec()) << present.getErrorMessage();
    // The side file, told of before the download, is the file written.
    FileIdentity written;
    ASSERT_TRUE(present.writtenFile(written));
    ASSERT_EQ(sides.size(), 1u);
    // The finished file has the identity of the side file, which a fresh copy under the final name
    // would not have.
    EXPECT_TRUE(sides.front().sameFile(written));
    // The variable is passed on to programs started later, so it goes as soon as the one run that
    // needs it is over.
    qunsetenv("VTL_TRANSFER_PROGRESS_INTERVAL_MS");
    EXPECT_FALSE(progress.empty());
    for (const auto& [percent, size, speed] : progress) {
        EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
        EXPECT_EQ(size, "9MB");
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\dM/s$").match(QString::fromStdString(speed)).hasMatch()) << speed;
    }
    EXPECT_EQ(present.getErrorMessage(), "NIL");
    QFile saved(target + "/结果 1.7z");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == data);

    // The same store without such an object: the probe gets a 404, and the status alone becomes
    // the error text.
    UrlDownloader missing(storage.objectUrl("42/none.7z").toStdString(), (target + "/none.7z").toStdString());
    EXPECT_FALSE(missing.exec());
    EXPECT_EQ(missing.getErrorMessage(), "404");
}
