/*
 * Keeps no state: each paint hands fixed texts and a picture to the shared painter.
 */
#include "null_task_widget.h"

#include "empty_picture_painter.h"

NullTaskWidget::NullTaskWidget(QWidget* parent)
    : QWidget(parent)
{
}

void NullTaskWidget::paintEvent(QPaintEvent* event)
{
    EmptyPicturePainter::paint(
        this, { ":/images/no_task_background.png", "当前任务为空噢～", "快去3dsMax中把任务交给我们渲染吧", 0, 5 });
    QWidget::paintEvent(event);
}
