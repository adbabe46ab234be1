/*
 * Fills one reusable row from an entry and turns its buttons into signals. setData stores the id
 * and the status colour, writes the labels both kinds share, then leaves the rest to
 * setServiceAction or setLocalAction, which choose the page of the stacked widget. The status
 * label is painted through the event filter with the stored colour, so that colour must be set
 * before the label repaints.
 */
#include "underway_task_widget.h"

#include "params.h"
#include "style.h"
#include "style_settings.h"
#include "task_row_look.h"
#include "task_states.h"
#include "ui_underway_task_widget.h"
#include "utils.h"


#include <glog/logging.h>

UnderwayTaskWidget::UnderwayTaskWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_UnderwayTaskWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "underway_task_widget");
    ui->labStatus->installEventFilter(this);
    ui->progressBar->setTextVisible(false);

    // The lambdas read taskId at click time, so one connection serves whatever task the row shows
    // later. clicked, unlike toggled, stays silent when the box is set by code, so filling a row
    // does not report a check.
    connect(ui->checkBox, &QCheckBox::clicked, this, [this](bool checked) { emit sglCheckedTask(taskId, checked); });
    connect(ui->btnMore, &QToolButton::clicked, this, [this] { emit sglOperatorMore(taskId); });
    connect(ui->btnDetail, &QToolButton::clicked, this, [this] { emit sglOperatorDetail(taskId); });
    connect(ui->btnPreview, &QToolButton::clicked, this, [this] { emit sglRenderPreview(taskId); });
    connect(ui->btnShowError, &QToolButton::clicked, this, [this] { emit sglShowErrorMessage(taskId); });
    connect(
        ui->btnCopyOrder, &QToolButton::clicked, this, [this] { TaskRowLook::copyTaskId(ui->btnCopyOrder, taskId); });

    TaskRowLook::addWaitAnimation(ui->labWaitAnimation);
}

UnderwayTaskWidget::~UnderwayTaskWidget()
{
    delete ui;
}

void UnderwayTaskWidget::setData(const UnderwayTaskEntry& entry)
{
    const TaskEntry& task = entry.task;
    taskId = QString::fromStdString(task.taskId);
    const StatusDisplayEntry status = entry.kind == 1 ? task.statusDisplayEntry() : entry.upload.statusDisplayEntry();
    statusColour = status.colour;
    ui->labCgFileName->setText(QString::fromStdString(task.taskName));
    ui->labCameraName->setText(TaskRowLook::cameraText(task.camera, task.renderType));
    ui->labStatus->setText(status.text);
    // A service task whose start time is 0 shows its creation time instead.
    ui->labStartTime->setText(entry.kind == 1
            ? TaskRowLook::timeText(task.startTimestamp != 0 ? task.startTimestamp : task.createTimestamp)
            : QString::fromStdString(entry.upload.submitTime));
    ui->labStatusIcon->setPixmap(QPixmap(status.icon));
    ui->labStatusText->setText(status.text);
    ui->labStatusDesc->setText(status.detail);

    // Visibility is set for both kinds, because the same row may have shown the other kind before.
    showServiceWidgets(entry.kind == 1);
    if (entry.kind == 1) {
        ui->labCost->setText(Utils::floatToStr(task.chargerAmount, 2));
        ui->labOperatorMoreText->setText("更多操作");
        setServiceAction(entry);
    } else {
        ui->labOperatorMoreText->setText("取消任务");
        setLocalAction(entry, status);
    }
    // QLabel does not repaint when it is given the text it already has, so a new colour alone
    // would not show without this.
    ui->labStatus->update();
}

void UnderwayTaskWidget::showServiceWidgets(bool shown)
{
    for (QWidget* widget : { static_cast<QWidget*>(ui->labCopyOrder), static_cast<QWidget*>(ui->btnCopyOrder),
             static_cast<QWidget*>(ui->labBtnDetail), static_cast<QWidget*>(ui->btnDetail),
             static_cast<QWidget*>(ui->labCostDesc), static_cast<QWidget*>(ui->labCost) })
        widget->setVisible(shown);
}

void UnderwayTaskWidget::setServiceAction(const UnderwayTaskEntry& entry)
{
    const TaskEntry& task = entry.task;
    ui->checkBox->setChecked(entry.checked);
    ui->checkBox->show();
    if (TaskStates::hasPreview(task)) {
        ui->stackedWidget->setCurrentWidget(ui->pagePreview);
        return;
    }
    ui->stackedWidget->setCurrentWidget(ui->pageWaitAnimation);
}

void UnderwayTaskWidget::setLocalAction(const UnderwayTaskEntry& entry, const StatusDisplayEntry& status)
{
    // setData comes here for every kind but 1, so a kind other than 0 is logged and leaves the
    // check box and the page as they were.
    if (entry.kind != 0) {
        LOG(ERROR) << "任务状态错误: " << entry.task.taskId << " " << entry.kind;
        return;
    }
    ui->checkBox->setChecked(false);
    ui->checkBox->hide();
    // Waiting is tested before failed, and only a job that is neither gets the progress page: a
    // progress of 40 sets the bar to 40 and the text to "40%".
    if (status.waiting) {
        ui->stackedWidget->setCurrentWidget(ui->pageWaitAnimation);
    } else if (status.failed) {
        ui->stackedWidget->setCurrentWidget(ui->pageShowError);
    } else {
        ui->progressBar->setValue(entry.upload.progress);
        ui->labProgressDesc->setText(status.text);
        ui->labProgressVal->setText(QString::number(entry.upload.progress) + "%");
        ui->stackedWidget->setCurrentWidget(ui->pageProgress);
    }
}

bool UnderwayTaskWidget::isChecked() const
{
    return ui->checkBox->isChecked();
}

bool UnderwayTaskWidget::eventFilter(QObject* watched, QEvent* event)
{
    TaskRowLook::paintPill(watched, event, ui->labStatus, statusColour);
    // The base returns false, so the label still handles the event itself after paintPill has run.
    return QWidget::eventFilter(watched, event);
}
