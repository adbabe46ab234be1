// main() of every test program: a sandbox first, then the Qt application
// object (a QApplication where the program links Qt Widgets), then the tests.
#include "test_env.h"

#include <QDir>

#include <gtest/gtest.h>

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
    TestEnv::initSandbox();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("VTL_KEEP_SANDBOX"))
        QDir(TestEnv::sandbox()).removeRecursively();
    return result;
}
