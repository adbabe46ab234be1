#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QMovie;
class QWidget;

// Lets an animation run only while its widget can be seen: the widget and all
// its ancestors shown (a page of a stack that is not current, a window hidden
// to the tray count as hidden) and its window not minimised. The animation is
// paused, not reset, so what the user sees is the same as if it had run on.
// Lives as a child of the widget. GUI thread.
class AnimationGate : public QObject
{
public:
    // Called with true when the widget comes into sight and false when it
    // leaves it; at once with the present state.
    using Run = std::function<void(bool visible)>;

    AnimationGate(QWidget* widget, Run run);

    // Starts or resumes the movie, or pauses it.
    static void runMovie(QMovie* movie, bool run);
    // The movie that label shows runs only while the label can be seen; the
    // label shows its first frame before that.
    static AnimationGate* gateMovie(QLabel* label, QMovie* movie);

    bool inSight() const { return open; }
    // Calls run again with the present state (after the animation changed).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void settle(bool shownNow);

    QWidget* widget;
    QPointer<QWidget> window;
    Run run;
    bool shown;
    bool open = false;
};
