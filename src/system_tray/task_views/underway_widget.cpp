/*
 * Shows local submissions and service tasks on one page and carries out what is clicked on them.
 * Changes go into the store and are followed by refresh(); rebuild() reads the filtered rows back
 * for the list and the table. Clicks bring a task id, and the menu, cancel and error actions look
 * its row up again, since it may have changed meanwhile; kind 1 is a service task, 0 a local one.
 * New jobs enter the store and the queue under the store's lock, and their reports return through
 * taskUploadProgress.
 */
#include "underway_widget.h"

#include "context_menu.h"
#include "message_dialog.h"
#include "plugin_manager.h"
#include "question_dialog.h"
#include "render_preview_dialog.h"
#include "session.h"
#include "style.h"
#include "task_submission.h"
#include "task_tables.h"
#include "tool_tip.h"
#include "ui_underway_widget.h"
#include "utils.h"

#include <QCursor>
#include <QWidgetAction>

#include <glog/logging.h>

UnderwayWidget::UnderwayWidget(QWidget* parent)
    : TaskPage(parent)
    , ui(new Ui_UnderwayWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "underway_widget");
    setControls({ ui->stackedWidget, ui->lineEditSearch, ui->btnBack, ui->wb1, ui->wb2, ui->btnShowList,
                    ui->btnShowTable, ui->btnSendEmail, ui->wgtTitle },
        &store);
    taskList = new TaskList(ui->stackedWidget);
    // The row widgets are connected once and send the id they show at that moment, so a rebuild
    // needs no new connections.
    for (UnderwayTaskWidget* row : taskList->itemWidgets()) {
        connect(row, &UnderwayTaskWidget::sglCheckedTask, this, &UnderwayWidget::slotCheckedTask);
        connect(row, &UnderwayTaskWidget::sglOperatorMore, this, &UnderwayWidget::showMenu);
        connect(row, &UnderwayTaskWidget::sglOperatorDetail, this, &UnderwayWidget::showDetail);
        connect(row, &UnderwayTaskWidget::sglRenderPreview, this, &UnderwayWidget::shotRenderPreview);
        connect(row, &UnderwayTaskWidget::sglShowErrorMessage, this, &UnderwayWidget::slotShowTaskErrorMessage);
    }
    addPages(UnderwayTable::create(ui->stackedWidget), taskList);

    connect(PluginManager::instance(), &PluginManager::sglNewTask, this, &UnderwayWidget::slotSubmitNewRenderTask);
}

UnderwayWidget::~UnderwayWidget()
{
    delete ui;
}

void UnderwayWidget::tableClicked(int row, int col)
{
    const TableWidget::DataForItem cell = table->getItemData(row, col);
    const QString taskId = table->taskId(row);
    switch (col) {
    case UnderwayTable::COL_CgFileName:
        slotCheckedTask(cell.taskId, !cell.checked);
        break;
    case UnderwayTable::COL_Progress:
        // Both actions share type 4, so the text decides between them; these strings must match
        // the ones the table's cells carry.
        if (cell.type == 4 && cell.text == "预览")
            RenderPreviewDialog::preview(taskId);
        else if (cell.type == 4 && cell.text == "查看错误")
            slotShowTaskErrorMessage(taskId);
        break;
    case UnderwayTable::COL_OperatorDetail:
        if (cell.type != 0)
            showDetail(taskId);
        break;
    case UnderwayTable::COL_OperatorCopyOrder:
        if (cell.type != 0)
            TaskTableClicks::copyWithTip(taskId);
        break;
    case UnderwayTable::COL_OperatorMore:
        showMenu(taskId);
        break;
    default:
        break;
    }
}

void UnderwayWidget::rebuild()
{
    bool any = false;
    // With any, showTasks can tell an empty store from a search that matches nothing.
    const std::vector<UnderwayTaskEntry> shown = store.shown(searchKey(), &any);
    showTasks(shown, any, taskList, &UnderwayTable::rows);
}

void UnderwayWidget::setTask(const std::vector<UnderwayTaskEntry>& tasks)
{
    store.setTasks(tasks);
    refresh();
}

bool UnderwayWidget::containsUploadTask()
{
    return store.containsUploadTask();
}

void UnderwayWidget::queueJob(const transmit::UploadEntry& job)
{
    // The caller must hold store.mutex(), which is not recursive, hence addUploadLocked. A report
    // from a worker waits for that lock in applyProgress, so by the time it is applied its row is
    // there.
    store.addUploadLocked(job);
    TaskSubmission::queue(
        job, [this](const transmit::UploadEntry& report) { taskUploadProgress(report); }, zipQueue, uploadQueue);
}

void UnderwayWidget::slotSubmitNewRenderTask(QString cgFileName, QString tmpDir, QString renderConfig)
{
    LOG(WARNING) << "提交渲染任务 " << cgFileName.toStdString() << " " << tmpDir.toStdString();
    // The lock lasts to the end of the function, so refresh() runs under it and must not rebuild
    // on the spot: store.shown() would lock the same mutex again.
    std::lock_guard<std::mutex> lock(store.mutex());
    queueJob(TaskSubmission::renderJob(cgFileName, tmpDir, renderConfig));
    refresh();
}

void UnderwayWidget::submitModelConvertTask(const QStringList& modelFiles, const QString& targetVer)
{
    LOG(INFO) << "提交模型转换任务: " << modelFiles.join(" ").toStdString() << " => " << targetVer.toStdString();
    std::lock_guard<std::mutex> lock(store.mutex());
    // Each job goes in front of the earlier ones, so files A, B, C are shown as C, B, A. The one
    // lock around the loop keeps reports out until all are queued.
    for (const QString& file : modelFiles)
        queueJob(TaskSubmission::modelConvertJob(file, targetVer));
    refresh();
}

void UnderwayWidget::taskUploadProgress(const transmit::UploadEntry& entry)
{
    // A report for a job whose row was removed changes nothing, as applyProgress does not insert
    // rows.
    store.applyProgress(entry);
    refresh();
}

UnderwayTaskEntry UnderwayWidget::taskEntry(const std::string& taskId)
{
    return store.find(taskId);
}

void UnderwayWidget::showMenu(const QString& taskId)
{
    const UnderwayTaskEntry row = taskEntry(taskId.toStdString());
    ContextMenu menu(nullptr);
    // An id the store does not know comes back as kind 0 and gets the cancel entry alone.
    if (row.kind == 1) {
        connect(
            menu.appendItem("复制订单号"), &QAction::triggered, this, [taskId] { Utils::copyTextToClipboard(taskId); });
        connect(
            menu.appendItem("发送结果到邮箱"), &QAction::triggered, this, [this, taskId] { sendEmail({ taskId }); });
    }
    connect(menu.appendItem("取消任务"), &QAction::triggered, this, [this, taskId] { slotCancelTask(taskId); });
    menu.exec(QCursor::pos());
}

void UnderwayWidget::slotCancelTask(QString taskId)
{
    const UnderwayTaskEntry row = taskEntry(taskId.toStdString());
    if (row.kind == 1)
        cancelServiceTask(row);
    else
        cancelLocalTask(taskId.toStdString(), row.kind);
}

void UnderwayWidget::cancelServiceTask(const UnderwayTaskEntry& row)
{
    QString hint;
    switch (row.task.renderType) {
    case 1:
        hint = "VR渲染器取消后会正常降噪，并将结果将保存为tif格式。";
        break;
    case 2:
        hint = "CR渲染器取消将会正常降噪，稍等即可渲染完成。";
        break;
    case 3:
        hint = "当前任务正在模型转换中，取消后仍然会计费。";
        break;
    default:
        // Any other renderType ends here, before the question, and nothing is cancelled.
        LOG(ERROR) << "任务类型不正确 " << row.task.renderType;
        return;
    }
    if (!QuestionDialog::question("确定要取消任务？", "任务正在渲染中，确认要取消任务吗？", hint))
        return;
    // The store may have changed while the question was open. A row that is gone reads as kind 0,
    // which differs from 1 and stops the cancel.
    if (taskEntry(row.task.taskId).kind != row.kind) {
        MessageDialog::warning("取消失败", "任务状态已经改变，请重新取消任务。");
        return;
    }
    QString error;
    if (Session::instance()->cancelRenderTask(error, { QString::fromStdString(row.task.taskId) }))
        MessageDialog::info("取消成功", "任务已经取消，请耐心等待任务结束。");
    else
        MessageDialog::warning("取消失败", error);
}

void UnderwayWidget::cancelLocalTask(const std::string& taskId, int kind)
{
    if (!QuestionDialog::question("确定要取消任务？", "", "任务正在提交中，确定要取消任务吗？"))
        return;
    // If the local row has gone and the service now lists the id, the lookup gives kind 1 and the
    // cancel stops.
    if (taskEntry(taskId).kind != kind) {
        MessageDialog::warning("取消失败", "任务状态已经改变，请重新取消任务。");
        return;
    }
    // The row's kind does not tell which queue has the job, so both are told. With the row removed
    // as well, a late report cannot bring it back.
    zipQueue->cancel(taskId);
    uploadQueue->cancel(taskId);
    store.removeUpload(taskId);
    refresh();
}

void UnderwayWidget::slotShowTaskErrorMessage(QString taskId)
{
    const transmit::UploadEntry job = taskEntry(taskId.toStdString()).upload;
    const QString error = QString::fromStdString(job.errorMessage);
    if (job.state == 2)
        MessageDialog::error("压缩失败", error);
    else if (job.state == 5)
        MessageDialog::error("上传失败", error);
    else
        LOG(ERROR) << "任务状态不正确 " << job.state;
}

void UnderwayWidget::showDetail(QString taskId)
{
    // Asks for service rows only; find() would also accept a local submission, for which the list
    // row hides the detail button.
    if (!store.hasServiceTask(taskId.toStdString())) {
        LOG(ERROR) << "没有找到任务 " << taskId.toStdString();
        return;
    }
    enterDetail(taskId);
}

void UnderwayWidget::shotRenderPreview(QString taskId)
{
    RenderPreviewDialog::preview(taskId);
}

void UnderwayWidget::slotCheckedTask(QString taskId, bool checked)
{
    slotCheckedBatchTask({ taskId }, checked);
}
