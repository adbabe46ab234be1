// Child programs as the client runs them: what they get from it, what they
// give back, and that none of them, nor any copy of the client, outlives the
// client however it ends.
#include "child_process.h"
#include "test_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

const QString kProbe = QStringLiteral(VTL_TEST_BIN_DIR "/common_probe");

struct Ran
{
    ChildProcess::Outcome outcome;
    QByteArray output;
};

Ran run(ChildProcess& child, const QStringList& arguments, const QByteArray& input = {})
{
    Ran result;
    result.outcome = child.run(
        arguments, [&](const QByteArray& chunk) { result.output += chunk; }, input);
    return result;
}

ChildProcess::Confinement sealedIf(bool sealed)
{
    ChildProcess::Confinement confinement;
    confinement.sealed = sealed;
    return confinement;
}

// How many times the loops below kill their probe; VTL_KILL_LOOPS raises it
// for a long run by hand.
int killLoops()
{
    const int asked = qEnvironmentVariableIntValue("VTL_KILL_LOOPS");
    return asked > 0 ? asked : 30;
}

} // namespace

// What a child gets of the client: its three standard descriptors and none
// of what the client holds open without close-on-exec (a descriptor that
// another thread opened a moment ago, a socket), SIGPIPE at its default
// (the client ignores it only for its own writes), and files of this user's
// alone when they are to be private (the archiver's).
TEST(ChildProcess, ChildStartsWithOnlyWhatItIsGiven)
{
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int leaked = 50;
    ASSERT_EQ(::dup2(opened, leaked), leaked);
    // The first after the standard ones: the one above, or one the process
    // held before, open across an exec for the while.
    const int first = 3;
    const int firstFlags = ::fcntl(first, F_GETFD);
    ASSERT_GE(firstFlags, 0);
    ASSERT_EQ(::fcntl(first, F_SETFD, 0), 0);
    const QString made = TestEnv::freshDir("child_files") + "/made";
    const struct
    {
        const char* name;
        bool privateFiles;
        QString script;
        std::string output;
    } cases[] = {
        { "descriptors", false,
            QStringLiteral("for fd in 0 1 2 %1 %2; do [ -e /proc/$$/fd/$fd ] && echo -n \"$fd \"; done")
                .arg(first)
                .arg(leaked),
            "0 1 2 " },
        // SIGPIPE (13) is bit 12 of the mask of ignored signals.
        { "SIGPIPE at its default", false,
            QStringLiteral("echo -n $(( 0x$(awk '/^SigIgn/ { print $2 }' /proc/$$/status) >> 12 & 1 ))"), "0" },
        { "mode of a private file", true, QStringLiteral("f='%1'.$$; : > \"$f\"; stat -c %a \"$f\"").arg(made),
            "600\n" },
    };
    for (const auto& c : cases) {
        for (bool sealed : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.name << (sealed ? ", sealed" : ""));
            ChildProcess child("/bin/sh");
            child.setConfinement(sealedIf(sealed));
            child.setPrivateFiles(c.privateFiles);
            const Ran result = run(child, { "-c", c.script });
            EXPECT_EQ(result.outcome, ChildProcess::Outcome::Ended);
            EXPECT_EQ(result.output.toStdString(), c.output);
        }
    }
    ::fcntl(first, F_SETFD, firstFlags);
    ::close(leaked);
    ::close(opened);
}

// Input and output far beyond a pipe's buffer pass both ways at once; how
// the child ended, and why it could not start, read as before.
TEST(ChildProcess, PassesDataBothWaysAndReportsHowTheChildEnded)
{
    const QByteArray input(4 << 20, 'x');
    ChildProcess cat("cat");
    const Ran copied = run(cat, {}, input);
    EXPECT_EQ(copied.outcome, ChildProcess::Outcome::Ended);
    EXPECT_EQ(copied.output.size(), input.size());
    EXPECT_TRUE(cat.exitedWithZero());

    struct Case
    {
        const char* script;
        bool crashed;
        int code;
    };
    for (const Case& c : { Case { "echo gone >&2; exit 3", false, 3 }, Case { "kill -TERM $$", true, SIGTERM } }) {
        ChildProcess child("/bin/sh");
        EXPECT_EQ(run(child, { "-c", c.script }).outcome, ChildProcess::Outcome::Ended);
        EXPECT_EQ(child.crashed(), c.crashed) << c.script;
        EXPECT_EQ(child.exitCode(), c.code) << c.script;
        EXPECT_FALSE(child.exitedWithZero());
    }
    ChildProcess stderrOnly("/bin/sh");
    run(stderrOnly, { "-c", "echo gone >&2; exit 3" });
    EXPECT_EQ(stderrOnly.errorOutput(), "gone\n");

    ChildProcess missing(TestEnv::sandbox() + "/no_such_program");
    EXPECT_EQ(run(missing, {}).outcome, ChildProcess::Outcome::StartFailed);
    EXPECT_EQ(missing.error(), QProcess::FailedToStart);
    EXPECT_EQ(missing.errorString(), "execvp: No such file or directory");
}

// A child that leaves a program of its own running with its output ends the
// run when it ends itself, not when that program lets go of the pipes.
TEST(ChildProcess, TheRunEndsWithTheChildNotWithWhatItLeftRunning)
{
    const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::Id128);
    TestEnv::ScopedEnv marked("VTL_TEST_MARKER", marker);
    ChildProcess child("/bin/sh");
    const auto start = std::chrono::steady_clock::now();
    const Ran result = run(child, { "-c", "sleep 60 &" });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Unseen for a moment while it starts.
    QList<int> left;
    EXPECT_TRUE(TestEnv::waitUntil([&] {
        return !(left = TestEnv::processesWith("VTL_TEST_MARKER=" + marker)).isEmpty();
    })) << "the program left running";
    for (int pid : left)
        ::kill(pid, SIGKILL);
    EXPECT_EQ(result.outcome, ChildProcess::Outcome::Ended);
    EXPECT_TRUE(child.exitedWithZero());
    // What it left holds the pipes for 60 s.
    EXPECT_LT(took, std::chrono::seconds(30)) << took.count() << " ms";
}

// A parent killed at any moment, or quitting as the client quits, while its
// children start as fast as they end on four threads and two of them sleep:
// no child of it, and no copy of it made for a child, is left.
TEST(ChildProcess, NothingOutlivesAParentThatEndsWhileItStartsChildren)
{
    std::mt19937 random(std::random_device {}());
    for (int loop = 0; loop < killLoops(); ++loop) {
        const bool killed = loop % 2 == 0;
        const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::Id128);
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VTL_TEST_MARKER", marker);
        probe.setProcessEnvironment(environment);
        const int moment = int(random() % 20000); // microseconds after the sleepers are up
        probe.start(kProbe, killed ? QStringList { "spawn" } : QStringList { "spawn", QString::number(moment) });
        ASSERT_TRUE(probe.waitForStarted());
        if (killed) {
            ASSERT_TRUE(TestEnv::waitUntil([&] {
                probe.waitForReadyRead(10);
                return probe.peek(64).count('\n') >= 2;
            }));
            std::this_thread::sleep_for(std::chrono::microseconds(moment));
            ::kill(pid_t(probe.processId()), SIGKILL);
        }
        ASSERT_TRUE(probe.waitForFinished(-1));
        QList<int> left;
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            return (left = TestEnv::processesWith("VTL_TEST_MARKER=" + marker)).isEmpty();
        })) << "loop "
            << loop << (killed ? " (killed)" : " (quit)") << ": left " << left.size() << " processes, the first "
            << left.value(0);
        for (int pid : left)
            ::kill(pid, SIGKILL);
        if (!left.isEmpty())
            break;
    }
}
