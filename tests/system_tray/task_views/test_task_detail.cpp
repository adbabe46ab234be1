// The task detail view and its rows: the card's texts for a finished V-Ray
// task, what render types show, a local submission, the row list with its
// selection stripe and signals, and the three buttons; also a completed
// list of 25 tasks in the table.
#include "completed_task_entry.h"
#include "folder_link.h"
#include "functions.h"
#include "main_widget_locator.h"
#include "style_settings.h"
#include "table_widget.h"
#include "task_detail_task_widget.h"
#include "task_detail_widget.h"
#include "task_tables.h"
#include "test_env.h"
#include "view_test_support.h"
#include "window_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The values are picked for their printed form: 3725 s is 1 h 2 min 5 s, 3 * 1024 * 1024 bytes is
// 3.00MB, and the amounts are exact in binary, so two decimals need no rounding.
TaskEntry vrayTask()
{
    TaskEntry task;
    task.taskId = "20261214000042";
    task.taskName = "客厅";
    task.camera = "Camera001";
    task.renderType = 1;
    task.state = 22;
    task.threads = 96;
    task.useSeconds = 3725;
    task.receivable = 12.5f;
    task.costs = 10.0f;
    task.realCost = 8.25f;
    task.vipDiscountDesc = "黄金会员9折";
    task.ticketInfo = "新用户首单";
    task.discountAmount = 0;
    task.fileSize = 3 * 1024 * 1024;
    task.resolution = "1920 × 1080";
    task.renderColorChannel = true;
    task.renderAo = false;
    task.irmapRatio = 5;
    task.savedDir = "D:/renders/客厅";
    return task;
}

// Leaves the download stage and progress at their defaults; tests that depend on them set them
// afterwards.
CompletedTaskEntry completed(const TaskEntry& task)
{
    CompletedTaskEntry entry;
    entry.task = task;
    return entry;
}

// A missing label yields a marker text with its name, so a comparison fails readably instead of
// crashing. The parent matters, as the first match below it is taken.
QString text(QWidget* parent, const char* name)
{
    auto* label = parent->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// Judges the widget's own flag: a group left shown inside a hidden parent still counts as shown.
// The name must exist, since the lookup is not checked.
bool shown(QWidget* parent, const char* name)
{
    return !parent->findChild<QWidget*>(name)->isHidden();
}

class TaskDetailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The view is a member and so is built before SetUp runs; the in-memory settings apply
        // from showing and filling it onwards.
        StyleSettings::useMemory();
        detail.resize(1027, 608);
        detail.show();
    }

    // The card alone: the rows carry labels of the same names.
    QWidget* card() { return detail.findChild<QWidget*>("wgtContent"); }

    TaskDetailWidget detail { nullptr };
};

} // namespace

TEST_F(TaskDetailTest, ShowsAFinishedVrayTask)
{
    TaskEntry other = vrayTask();
    other.taskId = "20261214000041";
    // The wanted task comes second, so the card can only be right if the selection goes by id and
    // not by position.
    detail.setTask(std::vector<CompletedTaskEntry> { completed(other), completed(vrayTask()) },
        QString::fromStdString(vrayTask().taskId));

    const std::vector<std::pair<const char*, QString>> expected {
        { "labCgFileName", "客厅" }, { "labOrder", "20261214000042" }, { "labCpuCoreNumber", "96" },
        { "labRenderTime", "01时02分05秒" }, { "labCharging", "12.50" }, { "labCost", "10.00" },
        { "labRealCost", "8.25" }, { "labVipChargeDesc", "黄金会员9折" }, { "labTicketInfo", "新用户首单" },
        { "labTicketOffset", "0.00" }, { "labRenderType", "Vray" }, { "labFileSize", "3.00MB" },
        { "labOutputPictureSize", "1920 × 1080" }, { "labColorChannel", "渲染" }, { "labAO", "不渲染" },
        { "labVrmapSize", "5:1" }, { "labSavePath", "D:/renders/客厅" },
    };
    for (const auto& item : expected)
        EXPECT_EQ(text(card(), item.first), item.second) << item.first;
    EXPECT_TRUE(shown(card(), "wgtVr"));
    EXPECT_FALSE(shown(card(), "wgtCr"));
    EXPECT_TRUE(shown(card(), "wgtContentContent"));

    // The second row is the selected one: its card shows the stripe.
    const QList<TaskDetailTaskWidget*> rows = detail.findChildren<TaskDetailTaskWidget*>();
    int striped = 0;
    for (TaskDetailTaskWidget* row : rows) {
        // The stripe is read from the layout: a left margin of 6 marks the selected row. Rows that
        // are not visible are skipped, since findChildren returns them too.
        if (row->isVisible() && row->findChild<QWidget*>("wgtBack")->layout()->contentsMargins().left() == 6) {
            ++striped;
            EXPECT_EQ(row->taskId, "20261214000042");
        }
    }
    EXPECT_EQ(striped, 1);
}

TEST_F(TaskDetailTest, RenderTypesSubmissionsAndAMissingSelection)
{
    TaskEntry model = vrayTask();
    model.renderType = 3;
    model.camera = "2018";
    // 442800 / 3600 = 123: hours are not folded into days, and the field grows past two digits.
    model.useSeconds = 442800;
    detail.setTask(std::vector<CompletedTaskEntry> { completed(model) }, QString::fromStdString(model.taskId));
    EXPECT_EQ(text(card(), "labRenderType"), "模型转换");
    EXPECT_EQ(text(card(), "labRenderTime"), "123时00分00秒");
    // These groups were not asked for by a model conversion, and the V-Ray fields still filled in
    // the record must not bring them back.
    for (const char* group : { "wgtVr", "wgtCr", "wgtCpuCoreNumber", "wgtOutputPictureSize" })
        EXPECT_FALSE(shown(card(), group)) << group;
    auto* row = detail.findChildren<TaskDetailTaskWidget*>().first();
    // For this render type the row builds its camera text from the camera field, here 2018, after
    // a fixed prefix.
    EXPECT_EQ(text(row, "labCameraName"), "模型转换至2018");

    TaskEntry corona = vrayTask();
    corona.renderType = 2;
    corona.passLimit = 500;
    corona.noiseLevel = 3;
    corona.timeLimit = 60;
    // 1536 MB passes the 1024 MB mark, so the size is shown in the next unit: 1536 / 1024 =
    // 1.50GB.
    corona.fileSize = int64_t(1536) * 1024 * 1024;
    detail.setTask(std::vector<CompletedTaskEntry> { completed(corona) }, QString::fromStdString(corona.taskId));
    EXPECT_TRUE(shown(card(), "wgtCr"));
    EXPECT_FALSE(shown(card(), "wgtVr"));
    // The same view showed a model conversion just before, which hid this group. Each new task
    // therefore has to show groups again as well as hide them.
    EXPECT_TRUE(shown(card(), "wgtCpuCoreNumber"));
    EXPECT_EQ(text(card(), "labCrPassLimit"), "500");
    EXPECT_EQ(text(card(), "labFileSize"), "1.50GB");

    // A local submission hides the card's content; the id of nothing keeps it.
    UnderwayTaskEntry local;
    local.kind = 0;
    local.task.taskId = "local-1";
    local.task.taskName = "阁楼";
    detail.setTask(std::vector<UnderwayTaskEntry> { local }, "local-1");
    EXPECT_EQ(text(card(), "labCgFileName"), "任务还在提交中...");
    EXPECT_FALSE(shown(card(), "wgtContentContent"));
    // No entry has this id, so the title expected below is the one left by the previous call.
    detail.setTask(std::vector<UnderwayTaskEntry> { local }, "nothing");
    EXPECT_EQ(text(card(), "labCgFileName"), "任务还在提交中...");
}

TEST_F(TaskDetailTest, RowsReportPressesAndTheButtonsAct)
{
    // An empty id selects no row. As the view is new in each test, the card has never been filled
    // and its order label still reads as a dash.
    detail.setTask(std::vector<CompletedTaskEntry> { completed(vrayTask()) }, QString());
    TaskDetailTaskWidget* row = detail.findChildren<TaskDetailTaskWidget*>().first();
    // The spies sit on the detail view, not the row, so they also prove that the row's signals are
    // passed on with the task id.
    QSignalSpy more(&detail, &TaskDetailWidget::sglMoreOperator);
    QSignalSpy pressed(&detail, &TaskDetailWidget::sglChangeCheckedTask);
    row->findChild<QToolButton*>("btnMore")->click();
    // A QLabel does not handle a plain press, so the event travels up to the row; a press on the
    // row's text thus selects the task.
    QTest::mouseClick(row->findChild<QLabel*>("labCgFileName"), Qt::LeftButton);
    ASSERT_EQ(more.size(), 1);
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(more[0][0].toString(), "20261214000042");
    EXPECT_EQ(pressed[0][0].toString(), "20261214000042");
    EXPECT_EQ(text(card(), "labOrder"), "-") << "nothing selected: the card keeps its placeholder";

    // Copy: the id on the clipboard, the button resting as "已复制".
    detail.setTask(std::vector<CompletedTaskEntry> { completed(vrayTask()) }, "20261214000042");
    auto* copy = detail.findChild<QToolButton*>("btnCopyOrder");
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "20261214000042");
    EXPECT_EQ(copy->text(), "已复制");
    EXPECT_FALSE(copy->isEnabled());
    // The button goes back by itself after a while; waiting on its state rather than for a fixed
    // time keeps the test independent of how long that takes.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return copy->isEnabled(); }));
    EXPECT_EQ(copy->text(), "点击复制");

    // The price page is a web page of the service's host.
    ViewTest::OpenedUrls sink({ "http", "file" });
    detail.findChild<QToolButton*>("btnShowCostRule")->click();
    ASSERT_EQ(sink.urls.size(), 1);
    EXPECT_EQ(sink.urls[0].path(), "/index/index/price");

    // A save path that is not a folder opens nothing and says so.
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    // The callback refers to a local widget, so it is replaced at the end of the test, before that
    // widget goes away.
    Functions::setGetMainWidgetCallback([&owner] { return &owner; });
    QString boxTitle;
    // Queued before the click because the message box holds the click until it is closed. The
    // timer runs meanwhile, waits for the modal window, notes its title and presses its button. If
    // no box comes, the title stays empty and the check fails.
    QTimer::singleShot(0, [&] {
        TestEnv::waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxTitle = text(box, "labTitle");
            box->findChild<QToolButton*>("btnOk")->click();
        }
    });
    detail.findChild<QToolButton*>("btnOpenSavePath")->click();
    EXPECT_EQ(boxTitle, "打开失败");
    EXPECT_EQ(sink.urls.size(), 1) << "no folder was handed to the desktop";
    Functions::setGetMainWidgetCallback([] { return nullptr; });
}

TEST(CompletedTable, TwentyFiveTasksFillTwoPages)
{
    StyleSettings::useMemory();
    std::vector<CompletedTaskEntry> entries;
    for (int i = 0; i < 25; ++i) {
        TaskEntry task = vrayTask();
        task.taskId = std::to_string(1000 + i);
        CompletedTaskEntry entry = completed(task);
        // Stages go round 0, 1, 2, so the first three rows cover the three button texts. Stage 2
        // also gets a progress state of its own.
        entry.downloadStage = i % 3;
        entry.progress.state = i % 3 == 2 ? 6 : 2;
        entries.push_back(entry);
    }
    // Created without a parent, so the test owns the table and the pointer has to free it.
    std::unique_ptr<TableWidget> table(CompletedTable::create(nullptr));
    table->resize(1016, 656);
    table->setData(CompletedTable::rows(entries));
    EXPECT_EQ(table->getMaxPage(), 2);
    EXPECT_EQ(table->getItemData(0, CompletedTable::COL_Progress).text, "立即下载");
    EXPECT_EQ(table->getItemData(1, CompletedTable::COL_Progress).text, "重新下载");
    EXPECT_EQ(table->getItemData(2, CompletedTable::COL_Progress).text, "打开文件夹");
    EXPECT_EQ(table->getItemData(0, CompletedTable::COL_RenderTime).text, "01时02分05秒");
    table->findChild<QToolButton*>("btnPageNext")->click();
    // Row 4 of page two is entry 20 + 4 = 24, whose id is 1000 + 24.
    EXPECT_EQ(table->taskId(4), "1024");
    EXPECT_EQ(table->checkedTaskIds(), QStringList());
}

// A save path the label breaks onto several lines is still opened as the
// folder it names.
TEST_F(TaskDetailTest, ALongSavePathOpensItsFolder)
{
    const QString folder = TestEnv::freshDir("渲染结果/2024年/客厅_日景/最终版本/Cam01_白天_高精度");
    TaskEntry task = vrayTask();
    task.savedDir = folder.toStdString();
    detail.setTaskDetail(task, false);
    const QString shownPath = text(card(), "labSavePath");
    EXPECT_TRUE(shownPath.contains('\n')) << shownPath.toStdString();
    // Taking out the line breaks must give back the exact path, so the label may only insert
    // breaks and never drop or replace a character.
    EXPECT_EQ(QString(shownPath).remove('\n'), folder);

    ViewTest::OpenedUrls sink({ "file" });
    detail.findChild<QToolButton*>("btnOpenSavePath")->click();
    ASSERT_EQ(sink.urls.size(), 1);
    // The address must name the real folder: a path copied from the label with its breaks would
    // not match.
    EXPECT_EQ(sink.urls[0].toLocalFile(), folder);
}

// 打开路径 tells a folder that is there but that the desktop's opener did not
// open (also after a long walk) from one that is gone, which is not handed
// to the desktop at all; an opener that succeeds or stays gets no box.
TEST_F(TaskDetailTest, OpenSavePathTellsAnUnopenedFolderFromAGoneOne)
{
    const QString there = TestEnv::freshDir("results");
    const QString gone = TestEnv::freshDir("gone");
    // Created and then removed, so the path is well formed and only the folder itself is absent.
    QDir(gone).removeRecursively();
    struct Row
    {
        FakeOpener::Kind kind;
        QString folder;
        QString title; // empty: no box
        QString content;
    };
    // The missing folder is paired with a failing opener, yet its box has a different title and
    // the opener records no address: the check for the folder comes first.
    std::vector<Row> rows { { FakeOpener::Kind::Fails, gone, "打开失败", "文件夹可能不存在" } };
    // The other rows use a folder that exists. Whether a box is expected follows from told, and an
    // empty title stands for none.
    for (const OpenerKind& c : kOpenerKinds)
        rows.push_back(
            { c.kind, there, c.told ? "打开文件夹失败" : "", c.told ? FolderLink::unopenedText(there) : "" });
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.kind));
        TaskEntry task = vrayTask();
        task.savedDir = row.folder.toStdString();
        detail.setTaskDetail(task, false);
        const OpenerOutcome outcome
            = withOpener(row.kind, [&] { detail.findChild<QToolButton*>("btnOpenSavePath")->click(); });
        // Compared in encoded form, which is plain ASCII, so the conversion from Latin-1 loses
        // nothing.
        EXPECT_EQ(outcome.addresses,
            row.folder == gone ? QStringList()
                               : QStringList { QString::fromLatin1(QUrl::fromLocalFile(there).toEncoded()) });
        // Stops here on a wrong count, as the lines below read the first box.
        ASSERT_EQ(outcome.boxes.size(), row.title.isEmpty() ? 0 : 1);
        if (!row.title.isEmpty()) {
            EXPECT_EQ(outcome.boxes[0].title, row.title);
            // Breaks are removed from both sides, because a long path may be wrapped in the box.
            EXPECT_EQ(QString(outcome.boxes[0].content).remove('\n'), QString(row.content).remove('\n'));
        }
    }
}
