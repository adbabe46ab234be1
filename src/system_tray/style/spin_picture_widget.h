#pragma once

#include <QPixmap>
#include <QWidget>

class AnimationGate;
class QTimer;

// A picture that turns by 5 degrees every 30 ms while the widget is shown and
// its window not minimised: the waiting animation of the login window and the
// render preview.
class SpinPictureWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SpinPictureWidget(QWidget* parent);
    ~SpinPictureWidget() override;

    void spinPicture(const QPixmap& pixmap);

    // The turn of the last paint, 0 to 355 degrees.
    int currentAngle() const { return angle; }
    bool isSpinning() const;

signals:
    void sglShow();
    void sglHide();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap pixmap;
    int angle = 0;
    QTimer* timer;
    AnimationGate* gate;
};
