// A page's title bar keeps to the room its parent gives the page: a page wider
// than its scroll area's viewport keeps the buttons at the bar's right end in
// sight when it shows from its left.
#include "title_bar_in_sight.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

void settle()
{
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

// A page as the task pages are: a title bar with the search box at its left
// and a button at its right end, above a body 900 pixels wide at least.
struct Page
{
    QWidget* page = new QWidget;
    QWidget* bar = new QWidget(page);
    QLineEdit* search = new QLineEdit(bar);
    QPushButton* back = new QPushButton(QStringLiteral("返回任务列表"), bar);

    Page()
    {
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        search->setFixedWidth(220);
        back->setFixedWidth(110);
        row->addWidget(search);
        row->addStretch();
        row->addWidget(back);
        auto* body = new QWidget(page);
        body->setMinimumSize(900, 500);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(bar);
        column->addWidget(body);
    }
};

TEST(TitleBarInSight, KeepsTheBarToTheRoomInSight)
{
    Page made;
    new TitleBarInSight(made.bar, made.page);
    // Placed in its scroll area after it was built, as the main window does.
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setWidget(made.page);
    area.show();

    const struct
    {
        int width;
        const char* room;
    } cases[] = {
        { 1200, "wider than the page needs" },
        { 700, "narrower than the page" },
        { 300, "narrower than the bar needs" },
        { 1100, "wide again" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        area.resize(c.width, 400);
        settle();
        const int room = area.viewport()->width();
        const int least = made.bar->minimumSizeHint().width();
        ASSERT_EQ(made.page->width(), std::max(room, 900));
        // Never squeezed below its own parts, else as wide as the room.
        EXPECT_EQ(made.bar->width(), std::max(room, least));
        EXPECT_EQ(made.back->geometry().right(), made.bar->width() - 1);
        EXPECT_LE(made.search->geometry().right(), made.back->x());
        if (room >= least) {
            // Shown from its left, the page shows the button whole.
            area.horizontalScrollBar()->setValue(0);
            EXPECT_LE(made.back->mapTo(area.viewport(), QPoint(made.back->width(), 0)).x(), room);
        }
    }
}

// A page of its own, or in a layout that gives it all the room it wants,
// spans its bar across its width.
TEST(TitleBarInSight, APageOfItsOwnSpansItsBar)
{
    Page made;
    new TitleBarInSight(made.bar, made.page);
    made.page->resize(1000, 600);
    made.page->show();
    settle();
    EXPECT_EQ(made.bar->width(), 1000);

    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(made.page);
    holder.resize(1200, 700);
    holder.show();
    settle();
    EXPECT_EQ(made.page->width(), 1200);
    EXPECT_EQ(made.bar->width(), 1200);
    EXPECT_EQ(made.back->geometry().right(), 1199);
}

} // namespace
