#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class QWindow;

// Runs a piece of work once a window is on the screen: at once when it is,
// else when the window system first shows it. A window just shown is not
// there yet: the window manager has still to place it, and a dialog laid
// over it then would go where the window is not. Dropped when the window
// goes first. GUI thread.
class AfterExposed : public QObject
{
public:
    static void run(QWidget* window, const std::function<void()>& work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AfterExposed(QWidget* window, const std::function<void()>& work);

    const QPointer<QWidget> window;
    const std::function<void()> work;
};
