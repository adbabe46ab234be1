// A scene from the plug-in stand-in through the under-way page: it shows as a
// local submission while the real archiver packs it and the real upload
// program stores it, then hands over to the service's row, and ends on the
// completed page once the stand-in has rendered it.
#include "completed_task_widget.h"
#include "completed_widget.h"
#include "list_widget.h"
#include "live_views.h"
#include "pipeline_stack.h"
#include "plugin_manager.h"
#include "request_recorder.h"
#include "session.h"
#include "settings.h"
#include "style.h"
#include "style_settings.h"
#include "test_env.h"
#include "test_files.h"
#include "underway_task_widget.h"
#include "underway_widget.h"
#include "view_test_support.h"

#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace ViewTest;

TEST(TaskViewsLive, ASceneFromThePluginGoesUnderWayAndEndsCompleted)
{
    StyleSettings::useMemory();
    Style::initResources();
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    PipelineStack stack;
    QString error;
    // Slow enough for the service row to be seen under way.
    ASSERT_TRUE(stack.start(error, [](render_standin::StandinConfig& config) {
        config.stepMs = 800;
        config.renderSteps = 3;
    })) << error.toStdString();
    Settings::instance()->setAutoOpenDir(false);

    UnderwayWidget underway(nullptr);
    CompletedWidget completed(nullptr);
    underway.zipQueue = TestQueues::shared().zip;
    underway.uploadQueue = TestQueues::shared().upload;
    underway.show();
    completed.show();
    LiveViews::follow(&underway, &completed);

    PluginManager::setAccountSource(PluginManager::AccountSource::of(Session::instance()));
    PluginManager::instance()->startPluginListener();

    // Random content packs slowly enough for the steps to show.
    const QString scene = TestEnv::freshDir("scene");
    TestFiles::writeFile(scene + "/room.max", TestFiles::randomBytes(12 * 1024 * 1024));
    QProcess plugin;
    plugin.start(TestEnv::binDir() + "/max_plugin_standin", { "submit", scene, "room.max", "Cam01" });

    using List = ListWidget<UnderwayTaskWidget, UnderwayTaskEntry>;
    const auto topRow = [&underway]() -> UnderwayTaskWidget* {
        auto* list = dynamic_cast<List*>(currentPage(&underway));
        return list && !shownIds(list).isEmpty() ? list->itemWidgets().first() : nullptr;
    };
    QSet<QString> localStates;
    QString serviceState;
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] {
            UnderwayTaskWidget* row = topRow();
            if (row && textOf(row, "labOperatorMoreText") == "取消任务") {
                EXPECT_EQ(textOf(row, "labCgFileName"), "room.max");
                EXPECT_EQ(textOf(row, "labCameraName"), "Cam01");
                localStates << textOf(row, "labStatus");
            }
            if (row && textOf(row, "labOperatorMoreText") == "更多操作" && textOf(row, "labCgFileName") == "room")
                serviceState = textOf(row, "labStatus");
            return !serviceState.isEmpty();
        },
        std::chrono::seconds(90)))
        << "seen: " << QStringList(localStates.values()).join(",").toStdString();
    EXPECT_TRUE(localStates.contains("压缩中")) << QStringList(localStates.values()).join(",").toStdString();
    EXPECT_TRUE(localStates.contains("上传中")) << QStringList(localStates.values()).join(",").toStdString();
    EXPECT_EQ(stack.service().recorder().entriesFor("rpcQNUploadSucceedNotify").size(), 1);
    EXPECT_FALSE(underway.containsUploadTask());

    // Rendered: it leaves the under-way page for the completed one.
    using Done = ListWidget<CompletedTaskWidget, CompletedTaskEntry>;
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] {
            auto* list = dynamic_cast<Done*>(currentPage(&completed));
            return list && shownIds(list).size() == 1 && textOf(list->itemWidgets().first(), "labStatus") == "渲染完成";
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return topRow() == nullptr; }));
    plugin.waitForFinished(10000);
    stack.stop();
}
