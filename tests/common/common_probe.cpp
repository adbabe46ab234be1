// A small program for the tests of the process-wide start-up services:
//   common_probe log NAME STDERR_LEVEL      sets up logging twice and logs a line per severity
//   common_probe guard KEY [hold|twice]     prints "running" or "free" (and holds the key)
//   common_probe sweep PATTERN FOLDER       ends the programs as the launcher's restart does,
//                                           prints how many
#include "logger.h"
#include "platform/process_control.h"
#include "singleton_program.h"

#include <QCoreApplication>
#include <QThread>

#include <glog/logging.h>

#include <cstdio>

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
        std::fflush(stdout);
        if (args.value(3) == "hold")
            QThread::sleep(60);
        return 0;
    }
    if (args.value(1) == "sweep") {
        std::printf("%d\n", ProcessControl::killByImageName(args.value(2), args.value(3)));
        return 0;
    }
    return 2;
}
