/*
 * Shows one task as a small card and reports clicks with the id of the task that setData set last.
 * The coloured background of the status label is painted from this widget's event filter, ahead of
 * the label's own painting.
 */
#include "task_detail_task_widget.h"

#include "style.h"
#include "task_row_look.h"
#include "ui_task_detail_task_widget.h"

#include <QPainter>

TaskDetailTaskWidget::TaskDetailTaskWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TaskDetailTaskWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("task_detail_task_widget"));
    ui->labStatus->installEventFilter(this);
    // The id is read at the click, so the signal names the task shown then.
    connect(ui->btnMore, &QToolButton::clicked, this, [this] { emit sglMoreOperator(taskId); });
}

TaskDetailTaskWidget::~TaskDetailTaskWidget()
{
    delete ui;
}

void TaskDetailTaskWidget::setData(const Data& data)
{
    ui->labCgFileName->setText(QString::fromStdString(data.task.taskName));
    ui->labCameraName->setText(TaskRowLook::cameraText(data.task.camera, data.task.renderType));
    ui->labStatus->setText(data.status.text);
    statusColour = data.status.colour;
    taskId = QString::fromStdString(data.task.taskId);
    setChecked(data.selected);
    // The colour can change while the text stays the same, and then setText alone would not
    // repaint the label.
    ui->labStatus->update();
}

void TaskDetailTaskWidget::setChecked(bool checked)
{
    // Selection is shown by a left margin of 6 pixels.
    ui->wgtBack->layout()->setContentsMargins(checked ? 6 : 0, 0, 0, 0);
}

bool TaskDetailTaskWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->labStatus && event->type() == QEvent::Paint && !statusColour.isEmpty()) {
        QPainter painter(ui->labStatus);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(statusColour));
        painter.drawRoundedRect(QRect(0, 0, ui->labStatus->width(), ui->labStatus->height()), 12, 12);
    }
    // The paint event is passed on, so the label draws its text over the rounded background;
    // returning true here would suppress the text.
    return QWidget::eventFilter(watched, event);
}

void TaskDetailTaskWidget::mousePressEvent(QMouseEvent*)
{
    emit sglMouseClicked(taskId);
}
