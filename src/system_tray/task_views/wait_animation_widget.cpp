#include "wait_animation_widget.h"

#include "animation_gate.h"
#include "params.h"
#include "skin_palette.h"
#include "style_settings.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kDots = 8;
constexpr int kStepMs = 90;
constexpr qreal kRingRadius = 7;
} // namespace

WaitAnimationWidget::WaitAnimationWidget(QWidget* parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    timer->setInterval(kStepMs);
    connect(timer, &QTimer::timeout, this, [this] {
        step = (step + 1) % kDots;
        update();
    });
    // The cell's clicks and hover belong to the table, not to the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A row scrolled away or a page not on show does not animate.
    gate = new AnimationGate(this, [this](bool visible) {
        if (visible && running)
            timer->start();
        else
            timer->stop();
    });
}

void WaitAnimationWidget::start()
{
    running = true;
    gate->refresh();
    update();
}

void WaitAnimationWidget::stop()
{
    running = false;
    gate->refresh();
    update();
}

bool WaitAnimationWidget::isRunning() const
{
    return running;
}

bool WaitAnimationWidget::isMoving() const
{
    return timer->isActive();
}

void WaitAnimationWidget::paintEvent(QPaintEvent*)
{
    if (!running)
        return;
    QColor colour = StyleSettings::skin() == params::Skin_Dark ? QColor(Qt::white) : SkinPalette::current().accent;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(QRectF(rect()).center());
    // The head is the last dot, full strength and largest; the tail fades.
    for (int i = 0; i < kDots; ++i) {
        colour.setAlphaF(0.15 + 0.85 * (i + 1) / kDots);
        painter.setBrush(colour);
        painter.save();
        painter.rotate((step + i) * 360.0 / kDots);
        const qreal radius = 1.2 + 0.6 * (i + 1) / kDots;
        painter.drawEllipse(QPointF(0, -kRingRadius), radius, radius);
        painter.restore();
    }
}
