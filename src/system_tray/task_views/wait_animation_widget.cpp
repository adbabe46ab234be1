#include "wait_animation_widget.h"

#include "utils.h"

#include <QLabel>
#include <QMovie>

namespace {
const QSize kAnimationSize(20, 20);
}

WaitAnimationWidget::WaitAnimationWidget(QWidget* parent)
    : QWidget(parent)
    , movie(new QMovie(QStringLiteral(":/gif/wait_animation.gif"), QByteArray(), this))
    , label(new QLabel(this))
{
    movie->setScaledSize(kAnimationSize);
    label->setAlignment(Qt::AlignCenter);
    // The cell's clicks and hover belong to the table, not to the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WaitAnimationWidget::start()
{
    if (label->movie() != movie)
        label->setMovie(movie);
    movie->start();
}

void WaitAnimationWidget::stop()
{
    movie->stop();
    label->clear();
}

bool WaitAnimationWidget::isRunning() const
{
    return movie->state() == QMovie::Running;
}

void WaitAnimationWidget::resizeEvent(QResizeEvent* event)
{
    label->setGeometry(Utils::getCenterRectBySize(rect(), kAnimationSize.width(), kAnimationSize.height()));
    QWidget::resizeEvent(event);
}
