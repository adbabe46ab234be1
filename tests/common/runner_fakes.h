#pragma once

#include "test_env.h"
#include "test_files.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Helpers shared by the tests of the child-program runners: stand-in
// programs written as shell scripts into an application folder, a job on a
// thread of its own (as the queues' pool threads are), and a log capture.
namespace RunnerFakes {

// A fresh application folder (TestEnv::useAppDir) holding a /bin/sh script
// with body at relative path program ("vtl_uploader", "7z/vtl_7z" ...). The
// real programs are linked beside it only where no fake took their name.
QString appDirWithScript(const QString& program, const QByteArray& body);

// A fake transfer program that keeps its argument count, its first argument
// and its standard input in the files "count", "argument" and "input" beside
// it, then succeeds.
extern const QByteArray kArgumentRecorder;
// The argument that kArgumentRecorder received on standard input, decoded
// from Base64 and unscrambled; empty unless its command line was just "-"
// and its input one Base64 text.
std::string recordedArgument(const QString& dir);

// Files of random content that no archiver can shrink.
using TestFiles::randomBytes;
using TestFiles::writeFile;

// The content of a file as UTF-8; empty when it cannot be read.
QString readFile(const QString& path);

using TestEnv::waitUntil;

// Runs job on a QThread of its own and waits for its end.
class Background
{
public:
    explicit Background(std::function<void()> job);
    ~Background();
    // False when the job did not end within the time-out.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    QThread* thread;
};

// Whether a process with this id still exists (and is not a zombie).
bool processAlive(qint64 pid);

// A /bin/sh script whose one process prints each of writes in turn, a short
// pause apart, so that each arrives at the reader as a read of its own.
QByteArray printing(const QList<QByteArray>& writes);

struct StoppedRun
{
    bool started = false; // ready() held before the time-out
    bool endedSoon = false; // the blocked call returned within 5 s of the stop
    bool result = true;
    std::string error;
};

// Creates a runner with make() on a thread of its own and blocks that thread
// in run(runner); once ready() holds, calls stop(runner) from this thread, as
// a cancelling or quitting thread does.
template <class Runner>
StoppedRun stopWhileRunning(const std::function<std::unique_ptr<Runner>()>& make,
    const std::function<bool(Runner&)>& run, const std::function<bool()>& ready,
    const std::function<void(Runner&)>& stop)
{
    StoppedRun outcome;
    std::atomic<Runner*> live { nullptr };
    std::atomic<bool> returned { false };
    std::atomic<bool> released { false };
    Background job([&] {
        const std::unique_ptr<Runner> runner = make();
        live = runner.get();
        outcome.result = run(*runner);
        outcome.error = runner->getErrorMessage();
        returned = true;
        // The runner stays alive until this thread is done with it.
        waitUntil([&] { return released.load(); }, std::chrono::seconds(20));
    });
    outcome.started = waitUntil([&] { return live.load() && ready(); }, std::chrono::seconds(20));
    if (outcome.started)
        stop(*live.load());
    outcome.endedSoon = waitUntil([&] { return returned.load(); }, std::chrono::seconds(5));
    released = true;
    job.wait();
    return outcome;
}

// A transfer runner's run against a fake program with this script, and what
// it must give: verdict, error text and the progress reported.
template <class Progress> struct TransferCase
{
    const char* name;
    QByteArray script;
    bool result;
    std::string error;
    Progress progress;
};

template <class Progress> struct TransferRun
{
    bool result = false;
    std::string error;
    Progress progress;
};

template <class Progress, std::size_t N>
void expectTransferCases(
    const TransferCase<Progress> (&cases)[N], const std::function<TransferRun<Progress>(const QByteArray& script)>& run)
{
    for (const TransferCase<Progress>& c : cases) {
        const TransferRun<Progress> got = run(c.script);
        EXPECT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(got.error, c.error) << c.name;
        EXPECT_EQ(got.progress, c.progress) << c.name;
    }
}

} // namespace RunnerFakes
