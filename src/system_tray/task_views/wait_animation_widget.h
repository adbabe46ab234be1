#pragma once

#include <QWidget>

class AnimationGate;
class QLabel;
class QMovie;

// The small turning indicator of a table cell: idle until start(), a 20 x 20
// animation centred in the cell while running; it moves only while it can be seen.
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
    void resizeEvent(QResizeEvent* event) override;

private:
    QMovie* movie;
    QLabel* label;
    AnimationGate* gate;
    bool running = false;
};
