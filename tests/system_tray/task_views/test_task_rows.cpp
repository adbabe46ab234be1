// The under-way and completed rows: what each entry shows, and which task a
// button click names.
#include "completed_task_widget.h"
#include "style.h"
#include "style_settings.h"
#include "underway_task_widget.h"
#include "view_test_support.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ViewTest;

namespace {

// Fills one under-way row and one completed row with hand-built entries and reads the outcome back
// through the widgets' object names. A test calls setData, then compares label texts, the current
// page of the row's inner stack, or the arguments of a caught signal. The style is set up before a
// test body makes its row. Rows stand alone here, without a list around them, so QSignalSpy takes
// the place of whoever would listen to their buttons.
class RowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StyleSettings::useMemory();
        Style::initResources();
    }
};

// Gives the object name of the stack's current page, so a table of cases can state the expected
// page as plain text. The row must have a child named "stackedWidget" with a current page, as
// neither pointer is tested.
QString page(QWidget* row)
{
    return row->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName();
}

// Asks isHidden() and not isVisible(): the rows are never shown in these tests, and a child of an
// unshown window is not visible whatever its own setting. isHidden() tells whether the child
// itself was hidden.
bool visible(QWidget* row, const char* name)
{
    return !row->findChild<QWidget*>(name)->isHidden();
}

} // namespace

// One widget goes through all the cases in turn, so a label, page or button left over from the
// entry before would make the next case fail.
TEST_F(RowTest, UnderwayRowShowsEachKindAndState)
{
    struct Case
    {
        const char* what;
        UnderwayTaskEntry entry;
        QString pill;
        QString desc;
        QString page;
        QString time;
    };
    TaskEntry arrears = task("t1", 17, 1, 1700000000000);
    arrears.stopByArrearage = true;
    // Made with the helper's default type and time. The case expects the same start time as the
    // others, so that default has to be 1700000000000.
    TaskEntry extraLong = task("t2", 20);
    extraLong.timeExtraLong = true;
    // Formatted in the machine's own time zone, as the row's text is, so the test gives the same
    // verdict in any zone.
    const QString created = QDateTime::fromMSecsSinceEpoch(1700000000000).toString("MM-dd hh:mm:ss");
    const Case cases[] = {
        { "rendering", serviceRow(task("t0", 17, 1, 1700000000000)), "渲染中", "任务正在渲染中", "pagePreview",
            created },
        { "converting", serviceRow(task("t0", 17, 3)), "转换中", "任务正在转换中", "pageWaitAnimation", created },
        { "arrears keeps preview", serviceRow(arrears), "欠费终止", "任务欠费导致取消", "pagePreview", created },
        { "too long", serviceRow(extraLong), "超时终止", "任务渲染超时导致取消", "pageWaitAnimation", created },
        { "waiting to pack", localRow(0), "等待压缩", "等待其他任务打包完成", "pageWaitAnimation", "12-31 23:59:59" },
        { "packing", localRow(1, 0), "压缩中", "资源文件打包中", "pageProgress", "12-31 23:59:59" },
        { "pack failed", localRow(2), "压缩失败", "场景资源文件打包失败", "pageShowError", "12-31 23:59:59" },
        { "uploading", localRow(4, 40), "上传中", "网速: 1.5MB/s", "pageProgress", "12-31 23:59:59" },
        { "upload failed", localRow(5), "上传失败", "任务上传失败", "pageShowError", "12-31 23:59:59" },
    };
    UnderwayTaskWidget row(nullptr);
    for (const Case& c : cases) {
        row.setData(c.entry);
        EXPECT_EQ(textOf(&row, "labStatus"), c.pill) << c.what;
        EXPECT_EQ(textOf(&row, "labStatusDesc"), c.desc) << c.what;
        EXPECT_EQ(page(&row), c.page) << c.what;
        EXPECT_EQ(textOf(&row, "labStartTime"), c.time) << c.what;
        // Kind 1 marks a task the service knows. Any other kind hides the cost, detail, copy and
        // check box widgets, and the last button offers to cancel instead of a menu.
        const bool service = c.entry.kind == 1;
        for (const char* name : { "labCost", "btnDetail", "btnCopyOrder", "checkBox" })
            EXPECT_EQ(visible(&row, name), service) << c.what << " " << name;
        EXPECT_EQ(textOf(&row, "labOperatorMoreText"), service ? "更多操作" : "取消任务") << c.what;
    }
    // Progress 0 has to appear as "0%" and not as an empty label.
    row.setData(localRow(1, 0));
    EXPECT_EQ(textOf(&row, "labProgressVal"), "0%");
    EXPECT_EQ(textOf(&row, "labProgressDesc"), "压缩中");
    EXPECT_EQ(textOf(&row, "labCameraName"), "Cam01,Cam02");
    // A conversion (type 3) keeps its target version in the camera field, so "2018" is shown as
    // 模型转换至2018. The amount gets two decimals: 3.5 becomes "3.50".
    TaskEntry model = task("m", 7, 3);
    model.camera = "2018";
    model.chargerAmount = 3.5f;
    row.setData(serviceRow(model));
    EXPECT_EQ(textOf(&row, "labCameraName"), "模型转换至2018");
    EXPECT_EQ(textOf(&row, "labCost"), "3.50");
}

// setData moves the check mark by itself, and that must not look like a choice of the user: the
// spy stays at zero until the box is really clicked.
TEST_F(RowTest, UnderwayRowCheckMarkFollowsTheEntryWithoutSignalling)
{
    UnderwayTaskWidget row(nullptr);
    QSignalSpy checked(&row, &UnderwayTaskWidget::sglCheckedTask);
    row.setData(serviceRow(task("t1", 7), true));
    EXPECT_TRUE(row.isChecked());
    row.setData(localRow(0));
    EXPECT_FALSE(row.isChecked()); // a local submission has no mark
    EXPECT_EQ(checked.count(), 0);
    // Starts unchecked, so the one click turns the mark on and the signal carries "t2" and true.
    row.setData(serviceRow(task("t2", 7)));
    row.findChild<QCheckBox*>("checkBox")->click();
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked.first().at(0).toString(), "t2");
    EXPECT_TRUE(checked.first().at(1).toBool());
}

// A row is reused: its buttons name the task it shows when clicked.
TEST_F(RowTest, ButtonsNameTheTaskShownAtClickTime)
{
    UnderwayTaskWidget underway(nullptr);
    QSignalSpy more(&underway, &UnderwayTaskWidget::sglOperatorMore);
    QSignalSpy detail(&underway, &UnderwayTaskWidget::sglOperatorDetail);
    QSignalSpy preview(&underway, &UnderwayTaskWidget::sglRenderPreview);
    QSignalSpy error(&underway, &UnderwayTaskWidget::sglShowErrorMessage);
    underway.setData(serviceRow(task("first", 17, 1, 1)));
    // Replaces "first" before any click. A row that bound the id when it was first filled would
    // still report "first".
    underway.setData(serviceRow(task("second", 17, 1, 1)));
    for (const char* name : { "btnMore", "btnDetail", "btnPreview" })
        underway.findChild<QToolButton*>(name)->click();
    // The error button belongs to a failed upload, so the row turns into a local entry first; the
    // id expected below is the one localRow gives it.
    underway.setData(localRow(5));
    underway.findChild<QToolButton*>("btnShowError")->click();
    // Fatal on purpose: first() on an empty spy below would be invalid. A count of 1 also shows
    // that filling the row twice did not connect a button twice.
    for (const QSignalSpy* spy : { &more, &detail, &preview, &error })
        ASSERT_EQ(spy->count(), 1);
    EXPECT_EQ(more.first().at(0).toString(), "second");
    EXPECT_EQ(detail.first().at(0).toString(), "second");
    EXPECT_EQ(preview.first().at(0).toString(), "second");
    EXPECT_EQ(error.first().at(0).toString(), "0123456789abcdef0123456789abcdef");

    CompletedTaskWidget completed(nullptr);
    QSignalSpy download(&completed, &CompletedTaskWidget::sglNeedDownload);
    QSignalSpy open(&completed, &CompletedTaskWidget::sglOpenDir);
    QSignalSpy menu(&completed, &CompletedTaskWidget::sglShowMoreMenu);
    // Stage 1 with download state 2 is a failed download, so the button means "again" and the
    // signal's second argument is true. The fresh entry keeps the defaults and sends false.
    CompletedTaskEntry failed;
    failed.task = task("failed", 22);
    failed.downloadStage = 1;
    failed.progress.state = 2;
    completed.setData(failed);
    completed.findChild<QToolButton*>("btnDownload")->click();
    CompletedTaskEntry fresh;
    fresh.task = task("fresh", 22);
    completed.setData(fresh);
    completed.findChild<QToolButton*>("btnDownload")->click();
    completed.findChild<QToolButton*>("btnMore")->click();
    ASSERT_EQ(download.count(), 2);
    EXPECT_EQ(download.at(0), QVariantList({ "failed", true }));
    EXPECT_EQ(download.at(1), QVariantList({ "fresh", false }));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.first().at(0).toString(), "fresh");
    // Neither the download button nor the menu button may ask for the folder.
    EXPECT_EQ(open.count(), 0);
}

TEST_F(RowTest, CompletedRowFollowsTheDownload)
{
    struct Case
    {
        const char* what;
        int taskState;
        int stage;
        int downloadState;
        QString word;
        QString page;
        QString button;
    };
    // At stage 0 the task state picks the page: 22 and 24 offer the button, 19 and 23 get
    // pageNull. At stage 1 the download state decides: 1 shows progress, 2 and 5 return to the
    // button page, now reading 重新下载. The button text is compared whichever page is current.
    const Case cases[] = {
        { "never downloaded", 22, 0, 0, "未下载", "pageBtnDownload", "立即下载" },
        { "cancelled", 24, 0, 0, "未下载", "pageBtnDownload", "立即下载" },
        { "render failed", 19, 0, 0, "未下载", "pageNull", "立即下载" },
        { "retries used up", 23, 0, 0, "未下载", "pageNull", "立即下载" },
        { "queued", 22, 1, 0, "下载等待", "pageWait", "立即下载" },
        { "downloading", 22, 1, 1, "下载中", "pageProgress", "立即下载" },
        { "download failed", 22, 1, 2, "下载失败", "pageBtnDownload", "重新下载" },
        { "waiting to unpack", 22, 1, 3, "解压等待", "pageWait", "重新下载" },
        { "unpack failed", 22, 1, 5, "解压缩失败", "pageBtnDownload", "重新下载" },
        { "downloaded", 22, 2, 6, "已下载", "pageOpenDir", "重新下载" },
    };
    CompletedTaskWidget row(nullptr);
    for (const Case& c : cases) {
        CompletedTaskEntry entry;
        entry.task = task("t", c.taskState);
        entry.downloadStage = c.stage;
        entry.progress.state = c.downloadState;
        // Progress and speed are the same in every case, so they cannot be what tells the pages
        // apart.
        entry.progress.progress = 37;
        entry.progress.speed = "2MB/s";
        row.setData(entry);
        EXPECT_EQ(textOf(&row, "labStatusText"), c.word) << c.what;
        EXPECT_EQ(page(&row), c.page) << c.what;
        EXPECT_EQ(row.findChild<QToolButton*>("btnDownload")->text(), c.button) << c.what;
    }
    // The loop ended on a downloaded entry, so the row is put back to a running download before
    // its figures are read.
    CompletedTaskEntry running;
    running.task = task("t", 22);
    running.downloadStage = 1;
    running.progress.state = 1;
    running.progress.progress = 37;
    running.progress.speed = "2MB/s";
    row.setData(running);
    EXPECT_EQ(textOf(&row, "labStatusDesc"), "网速: 2MB/s");
    EXPECT_EQ(textOf(&row, "labProgress"), "37%");
    EXPECT_EQ(textOf(&row, "labProgressType"), "下载中");
}

TEST_F(RowTest, CompletedRowShowsTaskStateTimesAndAmounts)
{
    EXPECT_EQ(CompletedTaskWidget::renderTimeText(0), "00时00分00秒");
    EXPECT_EQ(CompletedTaskWidget::renderTimeText(59), "00时00分59秒");
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds. Hours do not roll over into
    // days: 86400 gives 24, and 360000 gives 100, a third digit.
    EXPECT_EQ(CompletedTaskWidget::renderTimeText(3725), "01时02分05秒");
    EXPECT_EQ(CompletedTaskWidget::renderTimeText(86400), "24时00分00秒");
    EXPECT_EQ(CompletedTaskWidget::renderTimeText(360000), "100时00分00秒");

    CompletedTaskWidget row(nullptr);
    CompletedTaskEntry entry;
    entry.checked = true;
    entry.task = task("t", 19, 3);
    entry.task.camera = "2020";
    // The nearest float to 12.345 is about 12.34500027, just above the half, so two decimals round
    // up to "12.35".
    entry.task.costs = 12.345f;
    entry.task.realCost = 3;
    row.setData(entry);
    EXPECT_EQ(textOf(&row, "labStatus"), "转换失败");
    EXPECT_EQ(textOf(&row, "labCameraName"), "模型转换至2020");
    EXPECT_EQ(textOf(&row, "labCost"), "12.35");
    EXPECT_EQ(textOf(&row, "labRealCost"), "3.00");
    EXPECT_TRUE(row.isChecked());
    entry.downloadStage = 7; // out of range: the task's own status
    row.setData(entry);
    EXPECT_EQ(textOf(&row, "labStatusText"), "转换失败");
}
