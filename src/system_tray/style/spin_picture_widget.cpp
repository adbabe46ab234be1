#include "spin_picture_widget.h"

#include "animation_gate.h"
#include "utils.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

SpinPictureWidget::SpinPictureWidget(QWidget* parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    timer->setInterval(30);
    connect(timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Queued, so the timer follows a show or a hide once the event loop runs.
    connect(this, &SpinPictureWidget::sglShow, timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    connect(this, &SpinPictureWidget::sglHide, timer, &QTimer::stop, Qt::QueuedConnection);
    // Shown and hidden with its page or window, and held still while the window is minimised.
    gate = new AnimationGate(this, [this](bool visible) {
        if (visible)
            emit sglShow();
        else
            emit sglHide();
    });
}

SpinPictureWidget::~SpinPictureWidget() = default;

void SpinPictureWidget::spinPicture(const QPixmap& pixmap)
{
    this->pixmap = pixmap;
}

bool SpinPictureWidget::isSpinning() const
{
    return timer->isActive();
}

bool SpinPictureWidget::event(QEvent* e)
{
    // Show and hide reach the gate; an activation restarts a spinner in sight.
    if (e->type() == QEvent::WindowActivate && gate->inSight())
        emit sglShow();
    return QWidget::event(e);
}

void SpinPictureWidget::paintEvent(QPaintEvent* e)
{
    if (!pixmap.isNull()) {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        angle = (angle + 5) % 360;
        painter.translate(width() / 2, height() / 2);
        painter.rotate(angle);
        painter.translate(-(width() / 2), -(height() / 2));
        painter.drawPixmap(Utils::getCenterRectBySize(rect(), pixmap.width(), pixmap.height()), pixmap);
    }
    QWidget::paintEvent(e);
}
