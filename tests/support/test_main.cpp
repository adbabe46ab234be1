// main() of every test program: a sandbox first, then the Qt application
// object (a QApplication where the program links Qt Widgets), then the tests.
#include "child_process.h"
#include "small_disk.h"
#include "task_queue.h"
#include "test_env.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifdef VTL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace TestEnv {
void initSandbox();
}

int main(int argc, char** argv)
{
    SmallDisk::keepMountsPrivate();
    TestEnv::initSandbox();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A job that a test left on a queue (an unpacking that its download
    // handed over late) works in the sandbox and with objects that go with
    // main(): it ends, and lets go, before they do.
    ChildProcess::endAll();
    if (!TaskQueue::stopAll(std::chrono::seconds(60))) {
        std::fprintf(stderr, "A queued task did not end within a minute of the tests' end.\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    if (qEnvironmentVariableIsEmpty("VTL_KEEP_SANDBOX"))
        QDir(TestEnv::sandbox()).removeRecursively();
    // The pool's threads never end, and one may still be in a job that a
    // test's client posted (a notice asked for just before the client went):
    // leave as the programs do, without taking the application object and
    // the statics from under it.
    std::fflush(nullptr);
    std::_Exit(result);
}
