/*
 * Fills one reusable row from a task entry and turns its button clicks into signals. setData()
 * keeps the id and the status colour, writes the labels and picks a page of the stacked widget
 * from the download stage; stage 1 goes on to setDownloadProgress(). The connections are made once
 * in the constructor, because the handlers read the members that the latest setData() left. The
 * status colour reaches the screen through eventFilter(), not through a style.
 */
#include "completed_task_widget.h"

#include "style.h"
#include "task_row_look.h"
#include "task_states.h"
#include "ui_completed_task_widget.h"
#include "utils.h"



CompletedTaskWidget::CompletedTaskWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_CompletedTaskWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "completed_task_widget");
    ui->labStatus->installEventFilter(this);

    connect(ui->btnOpenDir, &QToolButton::clicked, this, [this] { emit sglOpenDir(taskId); });
    // The caption doubles as state: "重新下载" makes the request a retry. It must stay the same text
    // that setDownloadProgress() sets after a failure.
    connect(ui->btnDownload, &QToolButton::clicked, this,
        [this] { emit sglNeedDownload(taskId, ui->btnDownload->text() == "重新下载"); });
    connect(ui->btnDetail, &QToolButton::clicked, this, [this] { emit sglShowDetail(taskId); });
    connect(ui->btnMore, &QToolButton::clicked, this, [this] { emit sglShowMoreMenu(taskId); });
    // clicked, unlike toggled, is not emitted by the setChecked() in setData(), so filling a row
    // does not report a check by the user.
    connect(ui->checkBox, &QCheckBox::clicked, this, [this](bool checked) { emit sglCheckedTask(taskId, checked); });
    connect(
        ui->btnCopyOrder, &QToolButton::clicked, this, [this] { TaskRowLook::copyTaskId(ui->btnCopyOrder, taskId); });

    TaskRowLook::addWaitAnimation(ui->labWaitAnimation);
    ui->progressBar->setTextVisible(false);
}

CompletedTaskWidget::~CompletedTaskWidget()
{
    // Frees only the struct of pointers; the widgets are children of this one and go with it.
    delete ui;
}

QString CompletedTaskWidget::renderTimeText(int seconds)
{
    // Pads to two digits: 3725 seconds give 1, 125 / 60 = 2 and 5, shown as "01时02分05秒". Hours are
    // not wrapped into days, so 100 hours show as "100时".
    const auto two = [](int value) { return QString("%1").arg(value, 2, 10, QChar('0')); };
    return QString("%1时%2分%3秒").arg(two(seconds / 3600), two(seconds % 3600 / 60), two(seconds % 60));
}

void CompletedTaskWidget::setData(const CompletedTaskEntry& entry)
{
    const TaskEntry& task = entry.task;
    taskId = QString::fromStdString(task.taskId);
    ui->checkBox->setChecked(entry.checked);
    const StatusDisplayEntry taskStatus = task.statusDisplayEntry();
    statusColour = taskStatus.colour;
    ui->labCgFileName->setText(QString::fromStdString(task.taskName));
    ui->labCameraName->setText(TaskRowLook::cameraText(task.camera, task.renderType));
    ui->labRenderTime->setText(renderTimeText(task.useSeconds));
    ui->labStatus->setText(taskStatus.text);
    ui->labCost->setText(Utils::floatToStr(task.costs, 2));
    ui->labRealCost->setText(Utils::floatToStr(task.realCost, 2));

    const StatusDisplayEntry download = entry.statusDisplayEntry();
    ui->labStatusText->setText(download.text);
    ui->labStatusDesc->setText(download.detail);
    ui->labStatusIcon->setPixmap(QPixmap(download.icon));

    switch (entry.downloadStage) {
    case 0: {
        ui->btnDownload->setText("立即下载");
        // With no result to fetch, the row shows the empty page in place of the download button.
        const bool noResult = TaskStates::hasNoResult(task);
        ui->stackedWidget->setCurrentWidget(noResult ? ui->pageNull : ui->pageBtnDownload);
        break;
    }
    case 1:
        setDownloadProgress(entry.progress, download);
        break;
    case 2:
        ui->stackedWidget->setCurrentWidget(ui->pageOpenDir);
        break;
    default:
        break;
    }
    // The colour may have changed while the text stayed the same, in which case setText() alone
    // need not repaint the label.
    ui->labStatus->update();
}

void CompletedTaskWidget::setDownloadProgress(
    const transmit::DownloadProgress& progress, const StatusDisplayEntry& status)
{
    // Waiting is tested before failure, so a status with both flags set shows the wait page.
    if (status.waiting) {
        ui->stackedWidget->setCurrentWidget(ui->pageWait);
    } else if (status.failed) {
        ui->btnDownload->setText("重新下载");
        ui->stackedWidget->setCurrentWidget(ui->pageBtnDownload);
    } else {
        ui->btnDownload->setText("立即下载");
        ui->labProgressType->setText(status.text);
        ui->progressBar->setValue(progress.progress);
        ui->labProgress->setText(QString::number(progress.progress) + "%");
        ui->stackedWidget->setCurrentWidget(ui->pageProgress);
    }
}

bool CompletedTaskWidget::isChecked()
{
    return ui->checkBox->isChecked();
}

bool CompletedTaskWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The base class returns false here, so the label still handles the event itself after the
    // pill has been painted.
    TaskRowLook::paintPill(watched, event, ui->labStatus, statusColour);
    return QWidget::eventFilter(watched, event);
}
