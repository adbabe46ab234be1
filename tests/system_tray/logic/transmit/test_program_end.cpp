// A program that ends while the unpack queue still unpacks a result: the
// unpacking is ended, and its task reports and lets go, before main() has
// returned, so nothing of it outlives the objects it works with (the order in
// which a test program once ended with "double free or corruption"). The
// program is this test program itself, run again as a child with the
// client's own unpack queue and a real unpack task.
#include "runner_fakes.h"
#include "task_downloader.h"
#include "task_queue.h"
#include "task_unzip.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr char kPidFileVariable[] = "VTL_TEST_ARCHIVER_PID_FILE";

} // namespace

// The child's part: an unpacking whose archiver (a stand-in that notes its
// process id and waits) is still at work when the tests are over.
TEST(ProgramEndChild, LeavesAnUnpackingRunning)
{
    const QString pidFile = qEnvironmentVariable(kPidFileVariable);
    if (pidFile.isEmpty())
        GTEST_SKIP() << "the child's part of ProgramEnd";
    RunnerFakes::appDirWithScript("7z/vtl_7z",
        // A 7z archive of one small file: nothing unsafe in it, every size
        // vouched for, and room for the note (the archiver may write no file
        // larger than the largest listed).
        "[ \"$1\" = l ] && { printf -- '--\\nType = 7z\\n\\n----------\\nPath = a\\nSize = 64\\n'; exit 0; }\n"
        "echo $$ > '" + pidFile.toUtf8() + ".new' && mv '" + pidFile.toUtf8() + ".new' '" + pidFile.toUtf8()
            + "'\nexec sleep 300");
    const QString archive = TestEnv::freshDir("results") + "/task-1";
    RunnerFakes::writeFile(archive, RunnerFakes::randomBytes(1000));
    auto unzip = std::make_shared<TaskUnzip>("task-1");
    unzip->zipPath = archive.toStdString();
    FileIdentity written;
    ASSERT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(archive).constData(), 0, written));
    unzip->downloaded = written;
    unzip->progressCallback = [](const transmit::DownloadProgress& progress) {
        std::printf("unpack state %d\n", progress.state);
        std::fflush(stdout);
    };
    ASSERT_TRUE(TaskDownloader::UnzipQueue->push(unzip));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFile::exists(pidFile); }, std::chrono::seconds(60)));
}

TEST(ProgramEnd, AnUnpackingStillRunningEndsBeforeTheProgramDoes)
{
    const QString pidFile = TestEnv::freshDir("end") + "/archiver.pid";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPidFileVariable, pidFile);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=ProgramEndChild.*" });
    const bool ended = child.waitForFinished(120000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    bool ok = false;
    QFile file(pidFile);
    const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong(&ok) : 0;
    ASSERT_TRUE(ok && pid > 0) << "the archiver never ran\n" << output.constData();
    const bool archiverLeft = RunnerFakes::processAlive(pid);
    if (archiverLeft)
        ::kill(pid_t(pid), SIGKILL);

    EXPECT_TRUE(ended) << output.constData();
    EXPECT_FALSE(archiverLeft) << "the archiver outlived the program";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("unpack state 5\n")) << "the unpacking reported its end before the program's\n"
                                                      << output.constData();
}
