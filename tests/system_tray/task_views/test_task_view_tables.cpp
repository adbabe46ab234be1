// Both task pages in table mode: the table page with its pages, check-all and
// batch e-mail, a click into the detail view and a change of its selection,
// and the under-way table's buttons.
#include "completed_widget.h"
#include "functions.h"
#include "horizontal_header_view.h"
#include "settings.h"
#include "style.h"
#include "style_settings.h"
#include "table_widget.h"
#include "task_detail_task_widget.h"
#include "task_detail_widget.h"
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
