// The pages' requests to the render service stand-in: cancel of a task under
// way with each answer, a batch delete in which one deletion fails, and a
// cancelled task, which has no result to download.
#include "completed_task_widget.h"
#include "completed_widget.h"
#include "fault_switches.h"
#include "list_widget.h"
#include "live_views.h"
#include "pipeline_stack.h"
#include "request_recorder.h"
#include "session.h"
#include "settings.h"
#include "style.h"
#include "style_settings.h"
#include "task_book.h"
#include "test_env.h"
#include "underway_task_widget.h"
#include "underway_widget.h"
#include "view_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QJsonObject>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ViewTest;

namespace {

using UnderwayList = ListWidget<UnderwayTaskWidget, UnderwayTaskEntry>;
using CompletedList = ListWidget<CompletedTaskWidget, CompletedTaskEntry>;

class ServiceViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StyleSettings::useMemory();
        Style::initResources();
        TestEnv::useAppDir(TestEnv::freshDir("app"));
        stack = new PipelineStack;
        // Kept in startError and not asserted here, so that SetUp can report the reason in each
        // test.
        QString error;
        // Tasks stay where the tests put them: the render never advances.
        if (!stack->start(error, [](render_standin::StandinConfig& config) { config.stepMs = 3600000; }))
            startError = error;
        underway = new UnderwayWidget(nullptr);
        completed = new CompletedWidget(nullptr);
        underway->show();
        completed->show();
        // The pages are built even when the stack failed to start, but they follow the service
        // only when it runs.
        if (startError.isEmpty())
            LiveViews::follow(underway, completed);
    }

    // The stack's s3rver is a child process that would outlive the suite.
    static void TearDownTestSuite() { stack->stop(); }

    // A failed assertion here keeps the test body from running against a stack that never started.
    // Replacing the faults with an empty set drops what the previous test switched on, such as a
    // refused cancel.
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        stack->service().faults().replace({});
    }

    // A task the service knows and shows, queued.
    static QString openTask(const QString& name, int renderType = 1)
    {
        // Of the render types only 3 changes the task, by adding a target version; other values
        // leave the task as it is. Opening alone is not enough: the task is also accepted before
        // its id is handed back.
        render_standin::NewTask task;
        task.userId = Session::instance()->getUserId();
        task.maxName = name + ".max";
        task.renderConfig = R"({"Cameras":[{"Name":"Cam01"}]})";
        if (renderType == 3)
            task.targetMaxVersion = "2018";
        const QString id = stack->service().tasks().open(task);
        QString msg;
        stack->service().tasks().accept(task.userId, id, msg);
        return id;
    }

    static QStringList underwayIds() { return shownIds(dynamic_cast<UnderwayList*>(currentPage(underway))); }
    // Null while the completed page shows something other than its list, so a wait that may run
    // before the first row arrives has to test it first.
    static CompletedList* completedList() { return dynamic_cast<CompletedList*>(currentPage(completed)); }
    // Reads the service's own book, so it holds as soon as the cancel is taken, before a poll has
    // changed a page. An unknown id counts as not cancelled.
    static bool cancelled(const QString& id)
    {
        const auto info = stack->service().tasks().find(id);
        return info && info->state == 24;
    }
    // The count runs over the whole suite, since nothing here clears the recorder. Compare it with
    // a count taken earlier in the same test.
    int requests(const char* method) { return stack->service().recorder().entriesFor(method).size(); }
    // Call it only once the completed list is showing. Look the row up again by id after a rebuild
    // instead of keeping the pointer.
    static CompletedTaskWidget* completedRow(const QString& id)
    {
        for (CompletedTaskWidget* row : completedList()->itemWidgets())
            if (row->taskId == id)
                return row;
        return nullptr;
    }

    // Static because gtest makes a new fixture object for each test, while the stack and the pages
    // are made once in SetUpTestSuite.
    static PipelineStack* stack;
    static QString startError;
    static UnderwayWidget* underway;
    static CompletedWidget* completed;
};

PipelineStack* ServiceViewsTest::stack = nullptr;
QString ServiceViewsTest::startError;
UnderwayWidget* ServiceViewsTest::underway = nullptr;
CompletedWidget* ServiceViewsTest::completed = nullptr;

} // namespace

// Each case cancels the same task twice: the first question is declined and must send nothing, the
// second is confirmed and must reach the service. The answer is arranged before the slot is
// invoked, because the slot runs directly in this thread and its modal question holds it until a
// button is clicked.
TEST_F(ServiceViewsTest, CancelAsksWithTheRenderersHintAndFollowsTheAnswer)
{
    struct Case
    {
        int renderType;
        QString hint;
    };
    const Case cases[] = {
        { 1, "VR渲染器取消后会正常降噪，并将结果将保存为tif格式。" },
        { 3, "当前任务正在模型转换中，取消后仍然会计费。" },
    };
    for (const Case& c : cases) {
        const QString id = openTask(QString("cancel%1").arg(c.renderType), c.renderType);
        ASSERT_TRUE(TestEnv::waitUntil([&id] { return underwayIds().contains(id); })) << c.renderType;

        const int before = requests("rpcUserCancelTask");
        auto declined = answerNext("btnCancel");
        QMetaObject::invokeMethod(underway, "slotCancelTask", Q_ARG(QString, id));
        EXPECT_EQ(declined->title, "确定要取消任务？");
        EXPECT_EQ(declined->text, c.hint);
        EXPECT_EQ(requests("rpcUserCancelTask"), before) << "declined: nothing is sent";

        std::shared_ptr<Seen> result;
        // The second answer is arranged while the question is still up, just before its button is
        // clicked, so it is ready for the result box that follows. If the question never appears,
        // result stays null, which is why the assertion tests the pointer before waiting on it.
        auto confirmed = answerNext("btnOk", [&result] { result = answerNext("btnOk"); });
        QMetaObject::invokeMethod(underway, "slotCancelTask", Q_ARG(QString, id));
        ASSERT_TRUE(result && TestEnv::waitUntil([&result] { return result->shown; }));
        EXPECT_EQ(result->title, "取消成功");
        EXPECT_EQ(result->text, "任务已经取消，请耐心等待任务结束。");
        EXPECT_TRUE(cancelled(id));
        // The next poll moves it to the completed page.
        EXPECT_TRUE(TestEnv::waitUntil([&id] { return !underwayIds().contains(id); }));
        EXPECT_TRUE(TestEnv::waitUntil([&id] { return completedList() && shownIds(completedList()).contains(id); }));
    }
}

// The service names a model conversion's target version as its camera; the
// row puts the words before it, once.
TEST_F(ServiceViewsTest, AModelConversionNamesItsTargetVersionOnce)
{
    const QString id = openTask("convert", 3);
    ASSERT_TRUE(TestEnv::waitUntil([&id] { return underwayIds().contains(id); }));
    auto* list = dynamic_cast<UnderwayList*>(currentPage(underway));
    ASSERT_NE(list, nullptr);
    // Stays empty if no row has the id, so the comparison then fails. With target version 2018 the
    // row must read "模型转换至2018"; putting the words in front twice would give "模型转换至模型转换至2018".
    QString shown;
    for (UnderwayTaskWidget* row : list->itemWidgets())
        if (row->taskId == id)
            shown = textOf(row, "labCameraName");
    EXPECT_EQ(shown.toStdString(), "模型转换至2018");
}

TEST_F(ServiceViewsTest, ARefusedCancelShowsTheServicesText)
{
    const QString id = openTask("refused", 2);
    ASSERT_TRUE(TestEnv::waitUntil([&id] { return underwayIds().contains(id); }));
    // Maps the method's name to the text the service refuses with. It is set after the task shows,
    // and the next SetUp removes it.
    stack->service().faults().replace(
        QJsonObject { { "refuse", QJsonObject { { "rpcUserCancelTask", "正在收尾，暂不能取消" } } } });
    std::shared_ptr<Seen> result;
    answerNext("btnOk", [&result] { result = answerNext("btnOk"); });
    QMetaObject::invokeMethod(underway, "slotCancelTask", Q_ARG(QString, id));
    ASSERT_TRUE(result && TestEnv::waitUntil([&result] { return result->shown; }));
    // The box may put words of its own around the service's text, so only the title is compared
    // whole. The task must stay uncancelled in the book and keep its row under way.
    EXPECT_EQ(result->title, "取消失败");
    EXPECT_TRUE(result->text.contains("正在收尾，暂不能取消")) << result->text.toStdString();
    EXPECT_FALSE(cancelled(id));
    EXPECT_TRUE(underwayIds().contains(id));
}

TEST_F(ServiceViewsTest, BatchDeleteReportsWhichDeletionFailedAndWhy)
{
    QStringList ids;
    for (const char* name : { "old1", "old2", "old3" }) {
        ids << openTask(name);
        QString msg;
        // Cancelled in the book itself, without a page or a request, just to bring three finished
        // tasks to the completed page.
        stack->service().tasks().cancel(Session::instance()->getUserId(), { ids.last() }, msg);
    }
    ASSERT_TRUE(TestEnv::waitUntil([&ids] {
        if (!completedList())
            return false;
        const QStringList shown = shownIds(completedList());
        return shown.contains(ids[0]) && shown.contains(ids[1]) && shown.contains(ids[2]);
    }));
    // A click toggles the box, so rows already checked are passed over.
    for (CompletedTaskWidget* row : completedList()->itemWidgets())
        if (ids.contains(row->taskId) && !row->isChecked())
            row->findChild<QCheckBox*>("checkBox")->click();
    // The condition is never met: this only lets events run for 50 ms, so that the clicks have
    // taken effect before the checked ids are read.
    TestEnv::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    // The order matters below: checked[0] is expected to be the deletion that fails, and it need
    // not be ids[0]. The count of exactly three also requires that no earlier test left a row
    // checked.
    const QStringList checked = completedList()->checkedTaskIds();
    ASSERT_EQ(checked.size(), 3);

    // The first of the three requests is lost on the way.
    stack->service().faults().replace(QJsonObject { { "fail", QJsonObject { { "rpcUserCleanFinishedTask", 1 } } } });
    std::shared_ptr<Seen> report;
    auto question = answerNext("btnOk", [&report] { report = answerNext("btnOk"); });
    completed->findChild<QToolButton*>("btnClearAll")->click();
    EXPECT_EQ(question->title, "确定要删除选中的任务吗?");
    ASSERT_TRUE(report && TestEnv::waitUntil([&report] { return report->shown; }));
    EXPECT_EQ(report->title, "删除完成");
    // With A, B and C checked and A's request lost, the report lists B and C as deleted, then a
    // blank line, then "A: " under the failures, followed by the reason.
    EXPECT_TRUE(report->text.startsWith(
        "以下任务已删除\n" + checked[1] + "\n" + checked[2] + "\n\n以下任务删除失败\n" + checked[0] + ": "))
        << report->text.toStdString();
    EXPECT_GT(report->text.size(), QString("以下任务删除失败\n" + checked[0] + ": ").size() + 30);

    // The two that went leave with the next poll; the other stays, unchecked.
    EXPECT_TRUE(TestEnv::waitUntil([&checked] {
        const QStringList shown = shownIds(completedList());
        return shown.contains(checked[0]) && !shown.contains(checked[1]) && !shown.contains(checked[2]);
    }));
    EXPECT_TRUE(TestEnv::waitUntil([] { return completedList()->checkedTaskIds().isEmpty(); }));
}

// A task cancelled before it rendered has no result: with automatic download
// on, no poll queues it and its row stays "未下载" with "立即下载", whose
// click says that there is nothing to download; a batch download leaves it
// out without a word.
TEST_F(ServiceViewsTest, ATaskWithoutAResultIsNotDownloaded)
{
    // Switched on before the task exists, so that the first poll to show it already runs with
    // automatic download.
    Settings::instance()->setAutoDownload(true);
    const QString id = openTask("nothing");
    QString msg;
    ASSERT_EQ(stack->service().tasks().cancel(Session::instance()->getUserId(), { id }, msg), 0) << msg.toStdString();
    // Looks the row up on every call, so it stays valid when polls rebuild the list. The status
    // text, the visible button page and the button's words must all agree.
    const auto notDownloaded = [&id] {
        CompletedTaskWidget* row = completedRow(id);
        return row && textOf(row, "labStatusText") == "未下载"
            && row->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName() == "pageBtnDownload"
            && row->findChild<QToolButton*>("btnDownload")->text() == "立即下载";
    };
    // The poll that brings it to the page is the one that would queue it.
    ASSERT_TRUE(TestEnv::waitUntil([&id] { return completedList() && shownIds(completedList()).contains(id); }));
    EXPECT_TRUE(notDownloaded());
    // Polls have been counted since the suite began, so the wait is relative: with 7 recorded it
    // ends at 9.
    const int polls = requests("rpcSyncAssert");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requests("rpcSyncAssert") >= polls + 2; }));
    settle();
    EXPECT_TRUE(notDownloaded()) << "nor by the polls after it";

    // No wait is needed before reading the result: the click returns only after the box has been
    // answered.
    auto told = answerNext("btnOk");
    completedRow(id)->findChild<QToolButton*>("btnDownload")->click();
    ASSERT_TRUE(told->shown);
    EXPECT_EQ(told->title, "无法下载");
    EXPECT_EQ(told->text, "该任务没有可下载的渲染结果。");
    settle();
    EXPECT_TRUE(notDownloaded());

    completedRow(id)->findChild<QCheckBox*>("checkBox")->click();
    settle();
    // Equality with this one id makes sure the batch below contains nothing that could be
    // downloaded.
    ASSERT_EQ(completedList()->checkedTaskIds(), QStringList { id });
    bool boxShown = false;
    // Unlike answerNext, this looks once and does not wait, since no box is expected. Should one
    // open, the call runs inside its event loop and rejects it, so the click can return and the
    // test fails instead of hanging.
    QTimer::singleShot(0, [&boxShown] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            boxShown = true;
            box->reject();
        }
    });
    completed->findChild<QToolButton*>("btnBatchDown")->click();
    // With no box opened, the timer's call is still pending here; it has to run before boxShown is
    // read.
    settle();
    EXPECT_FALSE(boxShown);
    EXPECT_TRUE(notDownloaded());
    EXPECT_TRUE(completedList()->checkedTaskIds().isEmpty());
    // The settings object is shared by the whole process, so later tests would otherwise run with
    // automatic download on.
    Settings::instance()->setAutoDownload(false);
}
