// A small program for the tests of the process-wide start-up services:
//   common_probe log NAME STDERR_LEVEL      sets up logging twice and logs a line per severity
//   common_probe guard KEY [hold|twice|stray]
//                                           prints "running" or "free" (and holds the key;
//                                           stray: with a forked copy that never execs, whose
//                                           pid follows)
//   common_probe spawn [MICROSECONDS]       runs children until it is killed: two that print
//                                           their pid and sleep (one sealed), and short ones
//                                           started as fast as they end on four threads; with
//                                           a time, quits as the client does that long after
//                                           the sleepers are up
//   common_probe sweep PATTERN FOLDER       ends the programs as the launcher's restart does,
//                                           prints how many
#include "child_process.h"
#include "logger.h"
#include "platform/process_control.h"
#include "singleton_program.h"

#include <QCoreApplication>
#include <QThread>

#include <glog/logging.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

std::atomic<int> printedLines { 0 };

// Runs program under confinement (sealed or not) until it ends, printing
// what it prints.
void runChild(const QStringList& command, bool sealed)
{
    ChildProcess child(command.first());
    ChildProcess::Confinement confinement;
    confinement.sealed = sealed;
    child.setConfinement(confinement);
    child.run(command.mid(1), [](const QByteArray& chunk) {
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
        std::fflush(stdout);
        printedLines += chunk.count('\n');
    });
}

[[noreturn]] void spawn(const QString& quitAfter)
{
    const QStringList sleeper { "/bin/sh", "-c", "echo $$; exec sleep 600" };
    std::thread([&] { runChild(sleeper, true); }).detach();
    std::thread([&] { runChild(sleeper, false); }).detach();
    for (int i = 0; i < 4; ++i)
        std::thread([i] {
            for (;;)
                runChild({ "/bin/true" }, i % 2 == 0);
        }).detach();
    if (quitAfter.isEmpty())
        for (;;)
            ::pause();
    while (printedLines < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(quitAfter.toLongLong()));
    // The client's own way out, threads still starting children.
    ChildProcess::endAll();
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == "log") {
        Logger::init(args.value(2), args.value(3).toInt());
        Logger::init("other", 2);
        LOG(INFO) << "信息 line";
        LOG(WARNING) << "警告 line";
        LOG(ERROR) << "错误 line";
        return 0;
    }
    if (args.value(1) == "guard") {
        SingletonProgram guard(args.value(2));
        const bool running = guard.isRunning();
        std::printf("%s\n", running ? "running" : "free");
        if (args.value(3) == "twice")
            std::printf("%s\n", SingletonProgram(args.value(2)).isRunning() ? "running" : "free");
        if (args.value(3) == "stray" && !running) {
            // A child that keeps every descriptor of its parent, the lock's
            // among them, and never reaches an exec.
            const pid_t copy = ::fork();
            if (copy == 0)
                for (;;)
                    ::pause();
            std::printf("%d\n", int(copy));
        }
        std::fflush(stdout);
        if (args.value(3) == "hold" || args.value(3) == "stray")
            QThread::sleep(60);
        return 0;
    }
    if (args.value(1) == "spawn")
        spawn(args.value(2));
    if (args.value(1) == "sweep") {
        std::printf("%d\n", ProcessControl::killByImageName(args.value(2), args.value(3)));
        return 0;
    }
    return 2;
}
