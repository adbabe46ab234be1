/*
 * Joins the store of finished tasks, its list and table views and the result downloads into one
 * page. New snapshots, check marks and download progress change the store first and then call
 * refresh(); rebuild() later reads the store again and fills the views. Clicks from list rows
 * arrive as signals and those from the table through tableClicked(), and both end in the same
 * methods. Download requests are passed on to ResultDownloads, which works on the same store.
 */
#include "completed_widget.h"

#include "batch_delete.h"
#include "context_menu.h"
#include "message_dialog.h"
#include "question_dialog.h"
#include "result_downloads.h"
#include "session.h"
#include "style.h"
#include "task_tables.h"
#include "ui_completed_widget.h"
#include "utils.h"

#include <QCursor>
#include <QWidgetAction>

#include <glog/logging.h>

// The store is declared before downloads in the class, so it is already constructed when
// ResultDownloads takes a reference to it.
CompletedWidget::CompletedWidget(QWidget* parent)
    : TaskPage(parent)
    , ui(new Ui_CompletedWidget)
    , downloads(new ResultDownloads(store, [this] { refresh(); }, this))
{
    ui->setupUi(this);
    Style::setSkin(this, "completed_widget");
    setControls({ ui->stackedWidget, ui->lineEditSearch, ui->btnBack, ui->wb1, ui->wb2, ui->btnShowList,
                    ui->btnShowTable, ui->btnSendEmail, ui->wgtTitle },
        &store);
    taskList = new TaskList(ui->stackedWidget);
    // The list makes its rows once and reuses them for every page, so connecting them here is
    // enough.
    for (CompletedTaskWidget* row : taskList->itemWidgets()) {
        connect(row, &CompletedTaskWidget::sglNeedDownload, this, &CompletedWidget::slotDownloadTask);
        connect(row, &CompletedTaskWidget::sglShowDetail, this, &CompletedWidget::showDetail);
        connect(row, &CompletedTaskWidget::sglShowMoreMenu, this, &CompletedWidget::showMenu);
        connect(row, &CompletedTaskWidget::sglCheckedTask, this, &CompletedWidget::slotCheckedTask);
        connect(row, &CompletedTaskWidget::sglOpenDir, this, &CompletedWidget::openResultDir);
    }
    addPages(CompletedTable::create(ui->stackedWidget), taskList);

    connect(ui->btnClearAll, &QToolButton::clicked, this, &CompletedWidget::slotBatchDelete);
    connect(ui->btnBatchDown, &QToolButton::clicked, this, &CompletedWidget::slotBatchDownload);
}

CompletedWidget::~CompletedWidget()
{
    // Deleted in the body, while the store it refers to still exists; members are destroyed only
    // after the body ends.
    delete downloads;
    delete ui;
}

void CompletedWidget::tableClicked(int row, int col)
{
    const TableWidget::DataForItem cell = table->getItemData(row, col);
    const QString taskId = table->taskId(row);
    switch (col) {
    case CompletedTable::COL_CgFileName:
        // The new mark is the opposite of the one the cell holds, so a click toggles it.
        slotCheckedTask(cell.taskId, !cell.checked);
        break;
    case CompletedTable::COL_Progress:
        if (cell.type != 4)
            break;
        // The caption selects the action, so these texts must match those the table rows carry.
        // Only "重新下载" asks for a retry, which skips the check for an existing download.
        if (cell.text == "立即下载")
            slotDownloadTask(taskId, false);
        else if (cell.text == "重新下载")
            slotDownloadTask(taskId, true);
        else if (cell.text == "打开文件夹")
            openResultDir(taskId);
        break;
    case CompletedTable::COL_OperatorDetail:
        showDetail(taskId);
        break;
    case CompletedTable::COL_OperatorCopyOrder:
        TaskTableClicks::copyWithTip(taskId);
        break;
    case CompletedTable::COL_OperatorMore:
        showMenu(taskId);
        break;
    default:
        break;
    }
}

void CompletedWidget::setTask(const std::map<std::string, TaskEntry>& tasks)
{
    // forMerge() hands the store the auto-download setting and the callbacks to look up and start
    // downloads, so the store needs no knowledge of ResultDownloads.
    store.merge(tasks, downloads->forMerge());
    refresh();
}

void CompletedWidget::rebuild()
{
    bool any = false;
    // Filtered afresh on each rebuild with the current search key, so a changed search needs no
    // state of its own here.
    const std::vector<CompletedTaskEntry> shown = store.shown(searchKey(), &any);
    showTasks(shown, any, taskList, &CompletedTable::rows);
}

void CompletedWidget::showMenu(const QString& taskId)
{
    // The menu lives on the stack, which works because exec() returns only after it has closed.
    // Each action holds its own copy of the id, so the target stays the same even if the row shows
    // another task meanwhile.
    ContextMenu menu(nullptr);
    const auto add = [&menu, this](const QString& text, const std::function<void()>& action) {
        connect(menu.appendItem(text), &QAction::triggered, this, action);
        menu.addSeparator();
    };
    add("复制订单号", [taskId] { Utils::copyTextToClipboard(taskId); });
    add("打开结果文件夹", [this, taskId] { openResultDir(taskId); });
    add("跳转到浏览器下载", [this, taskId] { downloadResultWithBrowser(taskId); });
    add("发送结果至邮箱", [this, taskId] { sendEmail({ taskId }); });
    add("下载源文件", [taskId] { downloadSourceFile(taskId); });
    add("删除任务", [taskId] { deleteTask({ taskId }); });
    menu.exec(QCursor::pos());
}

void CompletedWidget::showDetail(const QString& taskId)
{
    // The task may have left the store since the row was drawn; then the page stays where it is.
    if (!store.contains(taskId.toStdString()))
        return;
    enterDetail(taskId);
}

void CompletedWidget::slotCheckedTask(QString taskId, bool checked)
{
    // update() reports whether the id was found, and an unknown task causes no rebuild. The mark
    // is kept in the store rather than in the row, so it outlives paging and rebuilding.
    if (store.update(taskId.toStdString(), [checked](CompletedTaskEntry& entry) { entry.checked = checked; }))
        refresh();
}

void CompletedWidget::deleteTask(const QStringList& taskIds)
{
    // Without this an empty list would still bring up the question.
    if (taskIds.isEmpty())
        return;
    if (!QuestionDialog::question(
            "确定要删除任务吗?", "", "任务删除后在Vantrel客户端上将不可见，但仍然可以网页端查看任务。"))
        return;
    QString error;
    // The store is not changed here; this method only asks the service and reports its answer.
    if (Session::instance()->deleteTaskList(taskIds, error))
        MessageDialog::info("删除成功", "任务已被删除\n" + taskIds.join("\n"));
    else
        MessageDialog::error("删除失败", error);
}

void CompletedWidget::slotBatchDelete()
{
    // The ids are taken before the question opens, so the deletion uses the selection as it stood
    // then.
    const QStringList ids = selectedTaskIds();
    if (!QuestionDialog::question("确定要删除选中的任务吗?", "",
            "任务删除后无法恢复，但仍然可以在网页端查看历史任务, 您确定要删除选中的任务吗？"))
        return;
    // Each call sends a single id, so the report can tell the deleted tasks from the failed ones.
    const BatchDelete result = BatchDelete::run(
        ids, [](const QString& id, QString& error) { return Session::instance()->deleteTaskList({ id }, error); });
    if (result.failed.isEmpty())
        MessageDialog::info("删除完成", result.report());
    else
        MessageDialog::warning("删除完成", result.report());
    // Runs after a partial failure too: tasks that could not be deleted lose their marks and must
    // be selected again.
    setAllTaskUnChecked();
}

// Result download: the work lies in ResultDownloads.
bool CompletedWidget::downloadTask(const TaskEntry& task, bool isFailure)
{
    return downloads->downloadTask(task, isFailure);
}

void CompletedWidget::slotDownloadTask(QString taskId, bool isFailure)
{
    downloads->slotDownloadTask(taskId, isFailure);
}

void CompletedWidget::slotBatchDownload()
{
    // The ids are copied out before the marks are cleared. Tasks that are already downloaded are
    // passed over by ResultDownloads::request().
    downloads->batchDownload(selectedTaskIds());
    setAllTaskUnChecked();
}

void CompletedWidget::openResultDir(const QString& taskId)
{
    downloads->openResultDir(taskId);
}

void CompletedWidget::downloadResultWithBrowser(const QString& taskId)
{
    downloads->downloadResultWithBrowser(taskId);
}

void CompletedWidget::downloadSourceFile(const QString& taskId)
{
    ResultDownloads::downloadSourceFile(taskId);
}
