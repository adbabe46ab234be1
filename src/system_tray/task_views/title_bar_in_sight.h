#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a page's title bar no wider than the room the page's parent gives it.
// A page wider than that room (a task page scrolled in a window on a small
// screen) would stretch its bar across its whole width and put the buttons
// at the bar's right end beyond the right edge of what shows; held to the
// room, they show beside the search box when the page shows from its left.
// Where the page fits its room, the bar spans the page as before.
class TitleBarInSight : public QObject
{
public:
    TitleBarInSight(QWidget* titleBar, QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchRoom();
    void fit();

    QWidget* titleBar;
    QWidget* page;
    QPointer<QWidget> room;
};
