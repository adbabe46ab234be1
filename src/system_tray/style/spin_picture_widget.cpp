#include "spin_picture_widget.h"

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
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate)
        emit sglShow();
    else if (e->type() == QEvent::Hide)
        emit sglHide();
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
