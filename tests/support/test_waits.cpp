// The suite's wait, as the tests lean on it.
#include "test_env.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

// A test's script often runs inside a dialog's loop, from a zero-delay single
// shot, and waits there for an answer that a pool thread posts back. On a
// busy machine the answer may be posted before the script began; the wait
// must still see it.
TEST(TestEnvWait, InsideAPostedCallSeesWhatWasPostedBeforeIt)
{
    bool answered = false;
    bool seen = false;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        seen = TestEnv::waitUntil([&] { return answered; });
        loop.quit();
    });
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { answered = true; }, Qt::QueuedConnection);
    loop.exec();
    EXPECT_TRUE(seen);
}
