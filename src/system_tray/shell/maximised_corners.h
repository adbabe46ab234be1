#pragma once

#include <QList>
#include <QObject>

class QWidget;

// A rounded frameless window that is square while it is maximised: it then
// fills its area to the edges, and no desktop may show through its corners.
// Sets the window's property "maximised" (true or false), on which its sheets
// select the square corners of its panels, has the panels' sheets read again
// and cuts the window, where the desktop does not blend it, to its rectangle.
// GUI thread.
class MaximisedCorners : public QObject
{
public:
    // `panels` are the window's widgets whose sheet rules round its corners.
    MaximisedCorners(QWidget* window, const QList<QWidget*>& panels, int radius);

    // The radius of the window's corners as it is now: 0 while it is maximised.
    static int radius(const QWidget* window, int rounded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QWidget* const window;
    const QList<QWidget*> panels;
    const int rounded;
};
