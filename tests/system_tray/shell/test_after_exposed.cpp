// Work laid over a window waits until the window is on the screen, runs
// once, and is dropped with a window that goes first. Run offscreen and on a
// display of its own (ctest test_after_exposed_on_display), where a window
// just shown is on the screen only once the server has exposed it.
#include "after_exposed.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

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

// On a real display a window just shown is mapped and exposed by the server
// a moment later (offscreen, at once): work asked for in that moment waits
// for it, as a notice asked for just after the log-in shows the main window.
TEST(AfterExposed, WorkForAWindowJustShownWaitsUntilTheScreenShowsIt)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    int ran = 0;
    bool exposedAtWork = false;
    AfterExposed::run(&window, [&] {
        ++ran;
        exposedAtWork = window.windowHandle()->isExposed();
    });
    ASSERT_TRUE(TestEnv::waitUntil([&ran] { return ran == 1; }));
    EXPECT_TRUE(exposedAtWork) << "run before the window was on the screen";
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}
