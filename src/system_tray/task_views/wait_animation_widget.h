#pragma once

#include <QWidget>

class QLabel;
class QMovie;

// The small turning indicator of a table cell: idle until start(), a 20 x 20
// animation centred in the cell while running.
class WaitAnimationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WaitAnimationWidget(QWidget* parent);

    void start();
    void stop();
    bool isRunning() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QMovie* movie;
    QLabel* label;
};
