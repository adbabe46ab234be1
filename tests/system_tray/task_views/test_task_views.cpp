// The under-way and completed pages without a service: paging, search, the
// empty pictures, check marks across polls, local submissions and their cancel.
#include "completed_task_widget.h"
#include "completed_widget.h"
#include "list_widget.h"
#include "log_capture.h"
#include "null_task_widget.h"
#include "settings.h"
#include "style.h"
#include "style_settings.h"
#include "task_queue.h"
#include "test_env.h"
#include "underway_task_widget.h"
#include "underway_widget.h"
#include "view_test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace ViewTest;

namespace {

using UnderwayList = ListWidget<UnderwayTaskWidget, UnderwayTaskEntry>;
using CompletedList = ListWidget<CompletedTaskWidget, CompletedTaskEntry>;

// Drives both task pages as whole widgets: tasks go in through setTask, input through clicks,
// search texts and slots called by name, and the outcome is read from the page each view currently
// shows. Data may arrive from another thread, so tests let the event loop settle before they read
// rows. A question is answered by answerNext, which has to be armed before the call that asks. The
// rows made here are named task00, task01 and so on with times 1000 + i, so the highest number is
// the newest and is listed first.
std::vector<UnderwayTaskEntry> serviceRows(int count)
{
    std::vector<UnderwayTaskEntry> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(serviceRow(task(QString("task%1").arg(i, 2, 10, QChar('0')).toStdString(), 17, 1, 1000 + i)));
    return rows;
}

// Both pages live in one fixture, so a test can also check what they share, such as the show mode.
class ViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StyleSettings::useMemory();
        Style::initResources();
        // The page's queues are replaced before a test submits anything. Reports about a job come
        // from the test itself, through taskUploadProgress.
        underway.zipQueue = idleQueue();
        underway.uploadQueue = idleQueue();
        underway.resize(1054, 671);
        completed.resize(1054, 671);
        underway.show();
        completed.show();
    }

    // The cast gives null when another page, such as the placeholder, is current, so a null check
    // tells which page is shown.
    UnderwayList* underwayList() { return dynamic_cast<UnderwayList*>(currentPage(&underway)); }
    CompletedList* completedList() { return dynamic_cast<CompletedList*>(currentPage(&completed)); }
    bool placeholderShown(QWidget* view) { return dynamic_cast<NullTaskWidget*>(currentPage(view)) != nullptr; }
    // Settles before it returns, so tasks set just before the call are taken in along with the new
    // text.
    void search(QWidget* view, const QString& text)
    {
        view->findChild<QLineEdit*>("lineEditSearch")->setText(text);
        settle();
    }
    // Does not settle: tests read the page number right after the click, so turning a page has to
    // take effect within it.
    void clickPage(QWidget* list, const char* button) { list->findChild<QToolButton*>(button)->click(); }
    UnderwayTaskWidget* underwayRow(int row) { return underwayList()->itemWidgets().at(row); }
    // Reaches the slot through the meta object by its name. Page and caller share a thread, so the
    // call is direct and the slot has returned before settle() runs. The returned string is always
    // empty; the effect is seen in the page or in a dialog.
    QString invoke(const char* slot, const QString& id)
    {
        QMetaObject::invokeMethod(&underway, slot, Q_ARG(QString, id));
        settle();
        return QString();
    }

    // Members are made with the fixture, so before SetUp runs. Each test gets a new fixture and
    // therefore starts with two empty pages.
    UnderwayWidget underway { nullptr };
    CompletedWidget completed { nullptr };
};

} // namespace

// The placeholder stands only for a page without any task: a search that
// finds nothing among tasks shows the list's own empty page, and a search
// text does not matter once the tasks are gone.
TEST_F(ViewsTest, BothPagesShowThePlaceholderWithoutTasks)
{
    // Wraps what differs between the pages, the type of their tasks and of their list, so the same
    // steps run on both.
    struct Page
    {
        QWidget* view;
        std::function<void(bool)> fill; // with one task, or none
        // A function and not a pointer, because the current page changes between the steps and has
        // to be asked for again.
        std::function<QWidget*()> list;
    };
    const Page pages[] = {
        { &underway, [this](bool one) { underway.setTask(one ? serviceRows(1) : std::vector<UnderwayTaskEntry>()); },
            [this] { return underwayList(); } },
        { &completed,
            [this](bool one) {
                completed.setTask(one ? std::map<std::string, TaskEntry> { { "c1", task("c1", 22) } }
                                      : std::map<std::string, TaskEntry>());
            },
            [this] { return completedList(); } },
    };
    settle();
    for (const Page& page : pages) {
        // Adds the page's class name to a failure, as both pages run through the same lines.
        SCOPED_TRACE(page.view->metaObject()->className());
        EXPECT_TRUE(placeholderShown(page.view));
        EXPECT_TRUE(page.view->findChild<QWidget*>("btnBack")->isHidden());
        page.fill(true);
        search(page.view, "nothing");
        ASSERT_NE(page.list(), nullptr) << "a search without a match shows the list, not the placeholder";
        EXPECT_EQ(pageText(page.list()), "0/0");
        search(page.view, "");
        EXPECT_EQ(pageText(page.list()), "1/1");
        // The search text is put back before the tasks go, so the placeholder has to win over an
        // empty search; clearing the text afterwards must not bring the list back.
        search(page.view, "nothing");
        page.fill(false);
        settle();
        EXPECT_TRUE(placeholderShown(page.view));
        EXPECT_TRUE(page.view->findChild<QWidget*>("btnBack")->isHidden());
        search(page.view, "");
        EXPECT_TRUE(placeholderShown(page.view));
    }
}

TEST_F(ViewsTest, TwentyFiveTasksPageAsThreeListPagesNewestFirst)
{
    underway.setTask(serviceRows(25));
    settle();
    ASSERT_NE(underwayList(), nullptr);
    // A page holds ten rows, so 25 tasks make pages of 10, 10 and 5.
    EXPECT_EQ(pageText(underwayList()), "1/3");
    EXPECT_EQ(shownIds(underwayList()).first(), "task24");
    EXPECT_TRUE(underway.findChild<QRadioButton*>("btnShowList")->isChecked());
    clickPage(underwayList(), "btnPageFinally");
    EXPECT_EQ(pageText(underwayList()), "3/3");
    EXPECT_EQ(shownIds(underwayList()), QStringList({ "task04", "task03", "task02", "task01", "task00" }));
    // A poll that keeps 12 of them shows the new last page.
    underway.setTask(serviceRows(12));
    settle();
    // Twelve tasks leave no third page: the view falls back from page 3 to page 2, which holds the
    // two oldest.
    EXPECT_EQ(pageText(underwayList()), "2/2");
    EXPECT_EQ(shownIds(underwayList()), QStringList({ "task01", "task00" }));
}

TEST_F(ViewsTest, SearchFiltersServiceRowsAndShowsTheEmptySearchPicture)
{
    // Each search below can hit one row only: the first by task name, the second by camera, the
    // third by id. The first two differ only in case, so "abc" must not find CamABC, nor "ABC"
    // find xabcx.max. Blanks around the text are ignored.
    std::vector<UnderwayTaskEntry> rows = serviceRows(3);
    rows[0].task.taskName = "xabcx.max";
    rows[1].task.camera = "CamABC";
    underway.setTask(rows);
    search(&underway, "  abc ");
    EXPECT_EQ(shownIds(underwayList()), QStringList({ "task00" }));
    search(&underway, "ABC");
    EXPECT_EQ(shownIds(underwayList()), QStringList({ "task01" }));
    search(&underway, "task02");
    EXPECT_EQ(shownIds(underwayList()), QStringList({ "task02" }));
    search(&underway, "nothing");
    ASSERT_NE(underwayList(), nullptr) << "the list's own empty-search picture, not the placeholder";
    EXPECT_EQ(pageText(underwayList()), "0/0");

    // Local submissions are never filtered out.
    underway.slotSubmitNewRenderTask("room.max", TestEnv::freshDir("scene"), "{}");
    settle();
    // The text "nothing" still applies, so the three service rows stay out and the local one
    // stands alone.
    ASSERT_EQ(shownIds(underwayList()).size(), 1);
    EXPECT_EQ(textOf(underwayRow(0), "labCgFileName"), "room.max");

    std::map<std::string, TaskEntry> finished;
    // The digit of the id serves as the time as well: "c3" gets 3 and is listed first.
    for (const char* id : { "c1", "c2", "c3" })
        finished[id] = task(id, 22, 1, QString(id).mid(1).toLongLong());
    finished["c2"].taskName = "xabcx.max";
    completed.setTask(finished);
    settle();
    EXPECT_EQ(shownIds(completedList()), QStringList({ "c3", "c2", "c1" }));
    search(&completed, " abc ");
    EXPECT_EQ(shownIds(completedList()), QStringList({ "c2" }));
    search(&completed, "ABC");
    ASSERT_NE(completedList(), nullptr);
    // The only name with these letters has them in lower case, so the completed page tells case
    // apart too.
    EXPECT_EQ(pageText(completedList()), "0/0");
}

TEST_F(ViewsTest, CheckMarksSurviveAPollFromThePollingThread)
{
    std::vector<UnderwayTaskEntry> rows = serviceRows(2);
    rows.push_back(rows[1]); // a second camera of task01
    // Two entries now carry one id. The box is clicked on one row only, yet both are expected to
    // be checked after the poll.
    rows.back().task.camera = "Cam02";
    underway.setTask(rows);
    settle();
    // Rows: task01 (two cameras), task00.
    underwayRow(0)->findChild<QCheckBox*>("checkBox")->click();
    settle();

    // Calls setTask outside the GUI thread, as a poll would. The join comes first, so the call is
    // over before settle() lets the GUI thread take the data in.
    std::thread poll([this] {
        std::vector<UnderwayTaskEntry> next = serviceRows(3);
        // This copy keeps the helper's camera instead of "Cam02" and is still expected to be
        // checked: the mark follows the task id, not the camera.
        next.push_back(next[1]);
        underway.setTask(next);
    });
    poll.join();
    settle();
    // task02 is new and unchecked, both cameras of task01 stay checked.
    EXPECT_EQ(underwayList()->checkedTaskIds(), QStringList({ "task01", "task01" }));
    // No settle() between the two polls: the first one, without task01, has to count even though
    // the next brings that task straight back.
    underway.setTask(serviceRows(1));
    underway.setTask(serviceRows(3));
    settle();
    EXPECT_TRUE(underwayList()->checkedTaskIds().isEmpty()) << "a task that left loses its mark";

    std::map<std::string, TaskEntry> finished { { "c1", task("c1", 22, 1, 1) }, { "c2", task("c2", 22, 1, 2) } };
    completed.setTask(finished);
    settle();
    // Newest first puts c2 in row 0, so the box in row 1 belongs to c1.
    completedList()->itemWidgets().at(1)->findChild<QCheckBox*>("checkBox")->click();
    std::thread([this, finished] { completed.setTask(finished); }).join();
    settle();
    EXPECT_EQ(completedList()->checkedTaskIds(), QStringList({ "c1" }));
}

TEST_F(ViewsTest, ALocalSubmissionFollowsItsReportsUntilUploaded)
{
    const QString scene = TestEnv::freshDir("scene");
    underway.slotSubmitNewRenderTask("room.max", scene, R"({"Cameras":[{"Name":"Cam01"}]})");
    underway.setTask(serviceRows(1));
    settle();
    EXPECT_EQ(shownIds(underwayList()).size(), 2);
    // The id is made on submission and read from the top row, where the local job stands. A report
    // is matched to its row by this id.
    const QString id = underwayRow(0)->taskId;
    EXPECT_TRUE(underway.containsUploadTask());

    transmit::UploadEntry report;
    report.id = id.toStdString();
    report.maxName = "room.max";
    // The reports go through state 4, uploading, then 5, failed with a message, and at last 6,
    // uploaded, which takes the row away.
    report.state = 4;
    report.progress = 40;
    std::thread([this, report] { underway.taskUploadProgress(report); }).join();
    settle();
    EXPECT_EQ(textOf(underwayRow(0), "labProgressVal"), "40%");
    report.state = 5;
    report.errorMessage = "网络不通";
    underway.taskUploadProgress(report);
    // Asked before settle(): the answer has to be right as soon as the report is in, not only once
    // the rows are redrawn.
    EXPECT_FALSE(underway.containsUploadTask()) << "a failed job is finished";
    settle();
    auto seen = answerNext("btnOk");
    invoke("slotShowTaskErrorMessage", id);
    EXPECT_EQ(seen->title, "上传失败");
    EXPECT_EQ(seen->text, "网络不通");

    report.state = 6;
    underway.taskUploadProgress(report);
    underway.taskUploadProgress(report); // no row any more: nothing changes
    settle();
    // Only the service's own row is left, and the second report for the same id did not bring the
    // job back.
    EXPECT_EQ(shownIds(underwayList()), QStringList({ "task00" }));
}

// An empty choice adds no job, so the placeholder stays. After that each file goes on top of the
// one before: a.max is queued first and ends below b.max. The jobs are queued although nothing was
// created at these paths.
TEST_F(ViewsTest, AModelConversionQueuesOneJobPerFileLastOnTop)
{
    underway.submitModelConvertTask({}, "2018");
    settle();
    EXPECT_TRUE(placeholderShown(&underway));
    underway.submitModelConvertTask({ "/models/a.max", "/models/b.max" }, "2018");
    settle();
    const QStringList ids = shownIds(underwayList());
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(textOf(underwayRow(0), "labCgFileName"), "b.max");
    EXPECT_EQ(textOf(underwayRow(1), "labCameraName"), "模型转换至2018");
    EXPECT_NE(ids[0], ids[1]);
}

// Cancelling asks first; confirmed, both queues let go of the job: one that
// waits to be packed is dropped, one that uploads is ended.
TEST_F(ViewsTest, CancellingALocalSubmissionAsksFirstAndDropsTheJob)
{
    // A job that does nothing when run and notes a kill in its flag, if it was given one. The flag
    // is shared, so the test can read it after the queue has let go of the job, and atomic, so a
    // kill from another thread is seen.
    struct Probe : TaskQueue::Task
    {
        Probe(std::string id, std::shared_ptr<std::atomic<bool>> killed = {})
            : id(std::move(id))
            , killed(std::move(killed))
        {
        }
        std::string getTaskId() const override { return id; }
        void exec() override {}
        void kill() override
        {
            if (killed)
                *killed = true;
        }
        const std::string id;
        const std::shared_ptr<std::atomic<bool>> killed;
    };
    // Takes new queues in place of those from SetUp, so what push() answers below depends on this
    // test's jobs alone.
    underway.zipQueue = newIdleQueue();
    underway.uploadQueue = newIdleQueue();
    // Another job is packed first, so this one waits in the pack queue.
    ASSERT_TRUE(underway.zipQueue->push(std::make_shared<Probe>("earlier")));
    underway.slotSubmitNewRenderTask("room.max", TestEnv::freshDir("scene"), "{}");
    settle();
    const QString id = underwayRow(0)->taskId;
    const std::string taskId = id.toStdString();
    // As if its packing were done: the upload of the same id runs.
    auto uploadKilled = std::make_shared<std::atomic<bool>>(false);
    // Uses the id of the submitted job, so one cancel has to reach both queues.
    ASSERT_TRUE(underway.uploadQueue->push(std::make_shared<Probe>(taskId, uploadKilled)));

    auto declined = answerNext("btnCancel");
    invoke("slotCancelTask", id);
    EXPECT_EQ(declined->title, "确定要取消任务？");
    EXPECT_EQ(declined->text, "任务正在提交中，确定要取消任务吗？");
    EXPECT_EQ(shownIds(underwayList()), QStringList({ id }));
    EXPECT_FALSE(*uploadKilled);
    // push() refuses an id that is already queued, which makes it a way to look inside: false here
    // means the job still waits, and the same push after the confirmed cancel succeeds because the
    // id is gone.
    EXPECT_FALSE(underway.zipQueue->push(std::make_shared<Probe>(taskId))) << "declined: still queued";

    auto confirmed = answerNext("btnOk");
    invoke("slotCancelTask", id);
    EXPECT_TRUE(confirmed->shown);
    EXPECT_TRUE(placeholderShown(&underway));
    EXPECT_FALSE(underway.containsUploadTask());
    EXPECT_TRUE(*uploadKilled) << "the running upload is ended";
    EXPECT_TRUE(underway.zipQueue->push(std::make_shared<Probe>(taskId))) << "the waiting job left the pack queue";
}

TEST_F(ViewsTest, CancellingAServiceTaskThatChangedMeanwhileWarns)
{
    underway.setTask({ serviceRow(task("t1", 17, 2, 5)) });
    settle();
    // The poll that ends the task comes while the question is open.
    std::shared_ptr<Seen> warning;
    // While the question is up, the callback takes the task away and arms the answer to the
    // warning. The slot therefore has to look the task up again after the OK instead of relying on
    // what it found before asking.
    auto question = answerNext("btnOk", [this, &warning] {
        underway.setTask({});
        warning = answerNext("btnOk");
    });
    invoke("slotCancelTask", "t1");
    ASSERT_TRUE(question->shown);
    EXPECT_EQ(question->tipTitle, "任务正在渲染中，确认要取消任务吗？");
    EXPECT_EQ(question->text, "CR渲染器取消将会正常降噪，稍等即可渲染完成。");
    // The pointer is tested first, as it stays null if the callback never ran. The wait allows for
    // a warning that comes after the slot has returned.
    ASSERT_TRUE(warning && TestEnv::waitUntil([&warning] { return warning->shown; }));
    EXPECT_EQ(warning->title, "取消失败");
    EXPECT_EQ(warning->text, "任务状态已经改变，请重新取消任务。");

    // An unknown render type is logged and asks nothing.
    LogCapture log;
    // Type 0 is no known type. No answer is armed, since no question may open, and the task is
    // looked up without a settle() after setTask.
    underway.setTask({ serviceRow(task("t2", 17, 0, 5)) });
    invoke("slotCancelTask", "t2");
    EXPECT_TRUE(log.mentions("任务类型不正确 0"));
}

// Switches to the table on one page and back to the list on the other. The completed page gets its
// task after the first switch and must show the table button checked without having been clicked.
// Mode 1 is the table, 0 the list.
TEST_F(ViewsTest, ModeSwitchIsSharedByBothPages)
{
    underway.setTask(serviceRows(2));
    settle();
    underway.findChild<QRadioButton*>("btnShowTable")->click();
    settle();
    EXPECT_EQ(Style::getTaskShowMode(), 1);
    completed.setTask({ { "c1", task("c1", 22) } });
    settle();
    EXPECT_TRUE(completed.findChild<QRadioButton*>("btnShowTable")->isChecked());
    completed.findChild<QRadioButton*>("btnShowList")->click();
    settle();
    EXPECT_EQ(Style::getTaskShowMode(), 0);
}

TEST_F(ViewsTest, ADownloadedResultShowsAsDownloaded)
{
    // The record is written before the tasks arrive, so the row must find it when it is filled. It
    // names a folder that exists.
    Settings::instance()->addDownloadRecord("c1", TestEnv::freshDir("result"));
    completed.setTask({ { "c1", task("c1", 22, 1, 1) }, { "c2", task("c2", 19, 1, 2) } });
    settle();
    // c2 has the later time and stands in row 0; without a record it reads 未下载, while c1 in row 1
    // takes its word from the record.
    const auto rows = completedList()->itemWidgets();
    EXPECT_EQ(rows[1]->taskId, "c1");
    EXPECT_EQ(textOf(rows[1], "labStatusText"), "已下载");
    EXPECT_EQ(textOf(rows[0], "labStatusText"), "未下载");
}
