#include "wait_animation_widget.h"

#include "animation_gate.h"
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
    // A row scrolled away or a page not on show does not animate.
    gate = new AnimationGate(this, [this](bool visible) { AnimationGate::runMovie(movie, visible && running); });
}

void WaitAnimationWidget::start()
{
    if (label->movie() != movie)
        label->setMovie(movie);
    running = true;
    if (movie->state() == QMovie::NotRunning)
        movie->jumpToFrame(0);
    gate->refresh();
}

void WaitAnimationWidget::stop()
{
    running = false;
    movie->stop();
    label->clear();
}

bool WaitAnimationWidget::isRunning() const
{
    return running;
}

bool WaitAnimationWidget::isMoving() const
{
    return movie->state() == QMovie::Running;
}

void WaitAnimationWidget::resizeEvent(QResizeEvent* event)
{
    label->setGeometry(Utils::getCenterRectBySize(rect(), kAnimationSize.width(), kAnimationSize.height()));
    QWidget::resizeEvent(event);
}
