// Work laid over a window waits until the window is on the screen, runs
// once, and is dropped with a window that goes first.
#include "after_exposed.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(AfterExposed, WorkWaitsForTheWindowOnTheScreenAndGoesWithIt)
{
    int ran = 0;
    QWidget window;
    window.resize(200, 100);
    AfterExposed::run(&window, [&ran] { ++ran; });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0) << "run for a window not shown";
    window.show();
    EXPECT_TRUE(TestEnv::waitUntil([&ran] { return ran == 1; }));
    AfterExposed::run(&window, [&ran] { ++ran; });
    EXPECT_EQ(ran, 2) << "a window on the screen waits for nothing";
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 2) << "run again when the window showed again";

    auto gone = std::make_unique<QWidget>();
    AfterExposed::run(gone.get(), [&ran] { ++ran; });
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 2);
}
