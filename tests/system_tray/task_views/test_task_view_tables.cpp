// Both task pages in table mode: the table page with its pages, check-all and
// batch e-mail and download, a click into the detail view and a change of its
// selection, and the under-way table's buttons.
#include "completed_widget.h"
#include "functions.h"
#include "horizontal_header_view.h"
#include "settings.h"
#include "style.h"
#include "style_settings.h"
#include "table_widget.h"
#include "task_detail_task_widget.h"
#include "task_detail_widget.h"
#include "task_downloader.h"
#include "task_tables.h"
#include "test_env.h"
#include "underway_widget.h"
#include "view_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace ViewTest;

namespace {

// The completed page queues its downloads on a queue of its own, which never
// runs them: a queued result stays "waiting" for the test to see.
class IdleDownloads
{
public:
    IdleDownloads()
        : saved(TaskDownloader::DownloadQueue)
    {
        TaskDownloader::DownloadQueue = newIdleQueue();
    }
    ~IdleDownloads() { TaskDownloader::DownloadQueue = saved; }
    IdleDownloads(const IdleDownloads&) = delete;
    IdleDownloads& operator=(const IdleDownloads&) = delete;

private:
    TaskQueue* saved;
};

class TableModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StyleSettings::useMemory();
        Style::initResources();
        Style::setTaskShowMode(params::TaskShowMode_Table);
        Settings::instance()->setAutoDownload(false);
        underway.zipQueue = idleQueue();
        underway.uploadQueue = idleQueue();
        for (QWidget* view : { static_cast<QWidget*>(&underway), static_cast<QWidget*>(&completed) }) {
            view->resize(1054, 671);
            view->show();
        }
        QWidget* owner = &completed;
        Functions::setGetMainWidgetCallback([owner] { return owner; });
    }
    void TearDown() override { Functions::setGetMainWidgetCallback([] { return nullptr; }); }

    static TableWidget* tableOf(QWidget* view) { return dynamic_cast<TableWidget*>(currentPage(view)); }
    void clickCell(TableWidget* table, int row, int column)
    {
        auto* view = table->findChild<QTableView*>("tableView");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, column)).center());
        settle();
    }

    // Before the pages, which take the download queue when they are made.
    IdleDownloads idleDownloads;
    UnderwayWidget underway { nullptr };
    CompletedWidget completed { nullptr };
};

std::map<std::string, TaskEntry> finishedTasks(int count)
{
    std::map<std::string, TaskEntry> tasks;
    for (int i = 0; i < count; ++i) {
        const std::string id = QStringLiteral("task%1").arg(i, 2, 10, QLatin1Char('0')).toStdString();
        tasks[id] = task(id, 22, 1, 1700000000000 + i * 1000);
    }
    return tasks;
}

} // namespace

TEST_F(TableModeTest, CompletedTasksPageChecksAndSendInTheTable)
{
    completed.setTask(finishedTasks(25));
    settle();
    TableWidget* table = tableOf(&completed);
    ASSERT_NE(table, nullptr) << "table mode shows the table page";
    EXPECT_EQ(table->getMaxPage(), 2);
    EXPECT_EQ(table->taskId(0), "task24") << "newest completion first";
    EXPECT_EQ(table->getItemData(0, CompletedTable::COL_Progress).text, "立即下载");

    // Check-all marks the page's tasks; the batch e-mail takes them and clears all.
    auto* header = table->findChild<QTableView*>("tableView")->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 20));
    settle();
    EXPECT_EQ(table->checkedTaskIds().size(), 20);
    const auto dialog = answerNext("btnCancel");
    completed.findChild<QToolButton*>("btnSendEmail")->click();
    settle();
    EXPECT_TRUE(dialog->shown);
    EXPECT_EQ(dialog->title, "发送结果至邮箱");
    EXPECT_TRUE(table->checkedTaskIds().isEmpty());
    EXPECT_FALSE(static_cast<HorizontalHeaderView*>(header)->isChecked());

    // The details column opens the detail page; a press on another row there
    // moves the card to that task; the back button returns to the table.
    clickCell(table, 1, CompletedTable::COL_OperatorDetail);
    auto* detail = dynamic_cast<TaskDetailWidget*>(currentPage(&completed));
    ASSERT_NE(detail, nullptr);
    QWidget* card = detail->findChild<QWidget*>("wgtContent");
    EXPECT_EQ(textOf(card, "labOrder"), "task23");
    const QList<TaskDetailTaskWidget*> rows = detail->findChildren<TaskDetailTaskWidget*>();
    TaskDetailTaskWidget* third = nullptr;
    for (TaskDetailTaskWidget* row : rows)
        if (row->taskId == "task22")
            third = row;
    ASSERT_NE(third, nullptr);
    QTest::mouseClick(third, Qt::LeftButton);
    settle();
    EXPECT_EQ(textOf(card, "labOrder"), "task22");
    completed.findChild<QPushButton*>("btnBack")->click();
    settle();
    EXPECT_EQ(tableOf(&completed), table);
}

// A task that failed for good has no result: no download is offered for it.
TEST_F(TableModeTest, CompletedTableOffersADownloadOnlyForTasksWithAResult)
{
    const std::map<int, bool> offered { { 19, false }, { 21, true }, { 22, true }, { 23, false }, { 24, true } };
    std::map<std::string, TaskEntry> tasks;
    int64_t at = 1700000000000;
    for (const auto& state : offered) {
        const std::string id = "s" + std::to_string(state.first);
        tasks[id] = task(id, state.first, 1, at += 1000);
    }
    completed.setTask(tasks);
    settle();
    TableWidget* table = tableOf(&completed);
    ASSERT_NE(table, nullptr);
    for (int row = 0; row < int(offered.size()); ++row) {
        const int state = table->taskId(row).mid(1).toInt();
        const TableWidget::DataForItem cell = table->getItemData(row, CompletedTable::COL_Progress);
        if (offered.at(state)) {
            EXPECT_EQ(cell.type, 4) << state;
            EXPECT_EQ(cell.text, "立即下载") << state;
        } else {
            EXPECT_EQ(cell.type, 0) << state;
            EXPECT_TRUE(cell.text.isEmpty()) << state;
        }
    }
}

// 批量下载 fetches the checked tasks that have no result on disk yet: a result
// already downloaded is not fetched again, a render that failed has none to
// fetch, an unchecked task is left alone, and every mark goes.
TEST_F(TableModeTest, BatchDownloadFetchesOnlyTheCheckedResultsNotYetDownloaded)
{
    std::map<std::string, TaskEntry> tasks;
    int64_t at = 1700000000000;
    for (const char* id : { "batchNew", "batchDone", "batchFailed", "batchUnchecked" }) {
        tasks[id] = task(id, 22, 1, at += 1000);
        // Where the service keeps the result; nothing answers there.
        tasks[id].resultUrl = std::string("http://127.0.0.1:9/") + id;
    }
    tasks["batchFailed"].state = 19;
    ASSERT_TRUE(Settings::instance()->addDownloadRecord("batchDone", TestEnv::freshDir("batchDone-result")));
    completed.setTask(tasks);
    settle();
    TableWidget* table = tableOf(&completed);
    ASSERT_NE(table, nullptr);
    auto rowOf = [table](const QString& id) {
        for (int row = 0; row < 4; ++row)
            if (table->taskId(row) == id)
                return row;
        return -1;
    };
    for (const char* id : { "batchNew", "batchDone", "batchFailed" })
        clickCell(table, rowOf(id), CompletedTable::COL_CgFileName);
    ASSERT_EQ(table->checkedTaskIds().size(), 3);

    completed.findChild<QToolButton*>("btnBatchDown")->click();
    settle();
    auto progress = [&](const QString& id) { return table->getItemData(rowOf(id), CompletedTable::COL_Progress); };
    EXPECT_EQ(progress("batchNew").type, 7) << "queued: waiting to download";
    EXPECT_EQ(progress("batchDone").type, 4) << "not fetched again";
    EXPECT_EQ(progress("batchDone").text, "打开文件夹");
    EXPECT_EQ(progress("batchFailed").type, 0) << "no result to fetch";
    EXPECT_EQ(progress("batchUnchecked").type, 4) << "not checked";
    EXPECT_EQ(progress("batchUnchecked").text, "立即下载");
    EXPECT_TRUE(table->checkedTaskIds().isEmpty());
}

TEST_F(TableModeTest, UnderwayTableOffersPreviewCopyAndCancel)
{
    underway.setTask({ serviceRow(task("r1", 17, 1, 1700000001000)), serviceRow(task("m1", 17, 3, 1700000000000)) });
    underway.submitModelConvertTask({ TestEnv::freshDir("models") + "/house.max" }, "2018");
    settle();
    TableWidget* table = tableOf(&underway);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->taskId(1), "r1");
    EXPECT_EQ(table->getItemData(0, UnderwayTable::COL_OperatorMore).text, "取消") << "the local submission";
    EXPECT_EQ(table->getItemData(0, UnderwayTable::COL_RealTimeCost).text, "---");
    EXPECT_EQ(table->getItemData(1, UnderwayTable::COL_Progress).text, "预览");
    EXPECT_EQ(table->getItemData(2, UnderwayTable::COL_Progress).type, 7) << "a conversion has no preview";
    EXPECT_EQ(table->getItemData(2, UnderwayTable::COL_CameraName).text, "模型转换至Cam01");

    clickCell(table, 1, UnderwayTable::COL_OperatorCopyOrder);
    EXPECT_EQ(QApplication::clipboard()->text(), "r1");
    clickCell(table, 1, UnderwayTable::COL_CgFileName);
    EXPECT_EQ(table->checkedTaskIds(), QStringList { "r1" });
}
