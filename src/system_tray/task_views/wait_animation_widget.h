#pragma once

#include <QWidget>

class AnimationGate;
class QTimer;

// The small turning indicator of a table cell or task row: idle until
// start(), then a 20 x 20 ring of dots centred in the widget, painted with
// antialiasing so that it stays smooth on any row colour (accent, white in
// the dark skin). It moves only while it can be seen.
class WaitAnimationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WaitAnimationWidget(QWidget* parent);

    void start();
    void stop();
    bool isRunning() const;
    // Running and in sight.
    bool isMoving() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer;
    AnimationGate* gate;
    bool running = false;
    int step = 0;
};
