#pragma once

#include <QScrollArea>

class QStackedWidget;

// Holds one page of the main window's stack. The page scrolls only when it is
// larger than the room the window leaves it (a window maximised on a small
// screen), on its own: no other page's size or scrolling reaches it. Each time
// the page is shown again, and each time it turns to another of its views (a
// task list, its table, a task's details), it shows from its top-left corner.
class PageScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    PageScrollArea(QWidget* page, QWidget* parent);

    // The index in `stack` of the area that holds `page`; -1 when none does.
    static int indexOf(const QStackedWidget* stack, const QWidget* page);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFromTopLeft();
};
