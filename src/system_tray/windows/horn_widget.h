#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QTimer;

namespace Ui {
class HornWidget;
}

// The one-line notice ticker of the main window's title bar: the service's
// notices one at a time, the first after a second and then a new one every
// five, in the order of their texts; a click opens the link of the notice on
// show. Without notices it shows a reminder to keep the balance sufficient.
// GUI thread.
class HornWidget : public QWidget
{
    Q_OBJECT

public:
    // The waits before the first notice and between notices; tests shorten them.
    static void setPace(int firstMs, int everyMs);

    explicit HornWidget(QWidget* parent = nullptr);
    ~HornWidget() override;

    // Notice text -> link. An empty map only shows the reminder.
    void setData(const QMap<QString, QString>& notices);
    void startRotate();

    // 300 wide where the title bar has room; in a window maximised on a small
    // screen the line gives way first, down to nothing, so that the title
    // bar's buttons still fit.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void rotateStep(QTimer* timer);

    Ui::HornWidget* ui;
    QMap<QString, QString> notices;
    QString currentLink;
    bool rotateStarted = false;
    int idx = 0;
};
