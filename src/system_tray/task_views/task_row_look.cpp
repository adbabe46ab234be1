/*
 * Helpers without state for drawing and filling parts of a task row; a row calls paintPill from
 * its event filter and the others as needed.
 */
#include "task_row_look.h"

#include "tool_tip.h"
#include "utils.h"
#include "wait_animation_widget.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {

const int RenderTypeModel = 3;

} // namespace

// The painter ends on return, before the label paints itself. The caller must let the event
// through, or the word is missing.
void TaskRowLook::paintPill(QObject* watched, QEvent* event, QLabel* pill, const QString& colour)
{
    if (watched != pill || event->type() != QEvent::Paint)
        return;
    QPainter painter(pill);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colour));
    // Half the height makes the ends round: 20 pixels give a radius of 10.
    const int radius = pill->height() / 2;
    painter.drawRoundedRect(QRect(0, 0, pill->width(), pill->height()), radius, radius);
}

void TaskRowLook::copyTaskId(QWidget* button, const QString& taskId)
{
    Utils::copyTextToClipboard(taskId);
    ToolTip::showText(button, "复制成功");
    QTimer::singleShot(1000, [] { ToolTip::hide(); });
}

QString TaskRowLook::timeText(int64_t msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString("MM-dd hh:mm:ss");
}

QString TaskRowLook::cameraText(const std::string& camera, int renderType)
{
    const QString text = QString::fromStdString(camera);
    return renderType == RenderTypeModel ? "模型转换至" + text : text;
}

// Call once per label, since a widget takes only one layout. The label owns the animation and the
// layout.
void TaskRowLook::addWaitAnimation(QLabel* label)
{
    auto* animation = new WaitAnimationWidget(label);
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(animation);
    animation->start();
}
