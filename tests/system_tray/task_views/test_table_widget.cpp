// The task table: paging of a whole list, the check-all header, the wait
// animations of the cells, the column widths, and how the delegate paints a
// cell from its record.
#include "horizontal_header_view.h"
#include "style_settings.h"
#include "table_item_delegate.h"
#include "table_widget.h"
#include "wait_animation_widget.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Item = TableWidget::DataForItem;

// Column positions here are the column indices used throughout: 0 to 2. Only column 0 carries true
// in its last field, and it is the section the check-all test clicks.
const QList<HeaderEntry> kHeaders { { "文件名", 0, true }, { "相机名", 0, false }, { "进度", 1, false } };

// Keys run from 0 without a gap, and a count of 0 gives an empty map. The type argument reaches
// column 2 only; column 0 stays a type 1 cell that carries the task id and the check mark.
TableWidget::Rows rowsOf(int count, int type = 2)
{
    TableWidget::Rows rows;
    for (int i = 0; i < count; ++i) {
        Item name;
        name.type = 1;
        name.text = QStringLiteral("scene_%1").arg(i);
        name.taskId = QStringLiteral("task-%1").arg(i);
        // Even rows are checked, so a test can tell the checked ids from the whole page: rows 20
        // to 24 yield 20, 22 and 24.
        name.checked = i % 2 == 0;
        Item other;
        other.type = type;
        // Column 1 gets no record on purpose of the map's shape: tests read it as a cell without
        // data.
        rows[i] = { { 0, name }, { 2, other } };
    }
    return rows;
}

class TableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Selected before the table is built, so that its constructor already runs with the
        // in-memory settings.
        StyleSettings::useMemory();
        table = std::make_unique<TableWidget>(kHeaders, nullptr);
        table->resize(1016, 656);
        table->show();
        view = table->findChild<QTableView*>("tableView");
    }

    void click(const char* button) { table->findChild<QToolButton*>(button)->click(); }
    // Collects ids in page order and skips hidden rows, since a page with fewer tasks hides its
    // spare rows. A visible row without a record contributes an empty string, which the gap check
    // below counts on.
    QStringList shownIds() const
    {
        QStringList ids;
        for (int row = 0; row < TableWidget::kPageRows; ++row) {
            if (!view->isRowHidden(row))
                ids << table->taskId(row);
        }
        return ids;
    }
    // isHidden looks at the widget's own flag, so the answer does not depend on whether the
    // parents are on screen.
    bool switcherShown() const { return !table->findChild<QWidget*>("wgtPageSwitch")->isHidden(); }

    std::unique_ptr<TableWidget> table;
    // Owned by the table, so it must be looked up again whenever a test replaces the table.
    QTableView* view = nullptr;
};

} // namespace

TEST_F(TableTest, PagesAWholeListTwentyRowsAtATime)
{
    struct Case
    {
        int count;
        int pages;
        int firstPageRows;
    };
    // The counts sit on the edges of a 20-row page: 20 still fits on one, 21 needs a second while
    // the first stays full. An empty list has 0 pages and current page 0, otherwise pages count
    // from 1.
    for (const Case& c : { Case { 0, 0, 0 }, Case { 1, 1, 1 }, Case { 20, 1, 20 }, Case { 21, 2, 20 } }) {
        table->setData(rowsOf(c.count));
        EXPECT_EQ(table->getMaxPage(), c.pages) << c.count;
        EXPECT_EQ(table->getCurPage(), c.pages > 0 ? 1 : 0) << c.count;
        EXPECT_EQ(shownIds().size(), c.firstPageRows) << c.count;
        EXPECT_EQ(switcherShown(), c.pages > 0) << c.count;
    }

    // 25 tasks: two pages, the second shows the last five in order.
    table->setData(rowsOf(25));
    EXPECT_EQ(table->getMaxPage(), 2);
    EXPECT_EQ(table->findChild<QLabel*>("labMaxPage")->text(), "2");
    EXPECT_EQ(shownIds().first(), "task-0");
    click("btnPageNext");
    EXPECT_EQ(table->getCurPage(), 2);
    EXPECT_EQ(shownIds(), (QStringList { "task-20", "task-21", "task-22", "task-23", "task-24" }));
    // Row numbers passed to the table are places on the shown page: row 0 of page two is list row
    // 20.
    EXPECT_EQ(table->getItemData(0, 0).text, "scene_20");
    click("btnPageNext");
    EXPECT_EQ(table->getCurPage(), 2) << "no page after the last";
    click("btnPageFirst");
    EXPECT_EQ(table->getCurPage(), 1);
    // Here btnPageLast is the step back, and btnPageFinally the jump to the end. From page 1 the
    // former stays at 1, the latter goes to 2.
    click("btnPageLast");
    EXPECT_EQ(table->getCurPage(), 1) << "no page before the first";
    click("btnPageFinally");
    EXPECT_EQ(table->getCurPage(), 2);

    // A shrinking list moves back to its last page.
    table->setData(rowsOf(45));
    click("btnPageFinally");
    EXPECT_EQ(table->getCurPage(), 3);
    // 45 rows make three pages and 30 make two, so the current page 3 is pulled back to 2, which
    // holds rows 20 to 29.
    table->setData(rowsOf(30));
    EXPECT_EQ(table->getCurPage(), 2);
    EXPECT_EQ(shownIds().size(), 10);

    // A missing row index is a row of empty cells.
    TableWidget::Rows gap = rowsOf(3);
    gap.remove(1);
    gap[2] = rowsOf(3)[2];
    // The map now has two entries, keys 0 and 2. The row count follows the number of entries, not
    // the highest key, so rows 0 and 1 are shown and row 1 has no record.
    table->setData(gap);
    EXPECT_EQ(shownIds(), (QStringList { "task-0", "" }));
}

TEST_F(TableTest, CheckAllReportsTheShownPageOnly)
{
    table->setData(rowsOf(25));
    click("btnPageNext");
    // task-0 and other even rows of page one are checked as well, but the answer covers only the
    // page on show.
    EXPECT_EQ(table->checkedTaskIds(), (QStringList { "task-20", "task-22", "task-24" }));

    // The view hands out the base type, so this cast holds only as long as the table installs its
    // own header class.
    auto* header = static_cast<HorizontalHeaderView*>(view->horizontalHeader());
    QSignalSpy checkedAll(table.get(), &TableWidget::sglCheckedAll);
    const QPoint firstSection(header->sectionViewportPosition(0) + 5, 20);
    // A header view is a scroll area and receives the mouse on its viewport, so the clicks go
    // there. The first turns the box on, the second off, and each emits one signal.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstSection);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstSection);
    ASSERT_EQ(checkedAll.size(), 2);
    // The signal names all five rows of the page, not just the three whose records are checked.
    EXPECT_EQ(checkedAll[0][0].toStringList(), (QStringList { "task-20", "task-21", "task-22", "task-23", "task-24" }));
    EXPECT_TRUE(checkedAll[0][1].toBool());
    EXPECT_FALSE(checkedAll[1][1].toBool());

    // This third click turns the box on again, so that setHeaderUnchecked has something to clear;
    // it also accounts for the third emission in the count below.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstSection);
    EXPECT_TRUE(header->isChecked());
    table->setHeaderUnchecked();
    EXPECT_FALSE(header->isChecked());
    EXPECT_EQ(checkedAll.size(), 3) << "clearing the box emits nothing";
    table->setData(rowsOf(3));
    EXPECT_FALSE(header->isChecked());

    // A press on a cell reports its place on the page.
    QSignalSpy clicked(table.get(), &TableWidget::sglMouseClicked);
    const QRect cell = view->visualRect(view->model()->index(1, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 1);
    EXPECT_EQ(clicked[0][1].toInt(), 2);
}

TEST_F(TableTest, WaitCellsAnimateUntilTheirRecordChanges)
{
    auto animationOf = [this](int row, int column) {
        // The cast gives null for a cell without such a widget, and the callers use the result
        // unchecked. The cells read below must therefore hold one, including column 1, which has
        // no record.
        return qobject_cast<WaitAnimationWidget*>(view->indexWidget(view->model()->index(row, column)));
    };
    table->setData(rowsOf(2, 7));
    EXPECT_TRUE(animationOf(0, 2)->isRunning());
    EXPECT_FALSE(animationOf(0, 1)->isRunning());
    // The same cells receive new records: replacing type 7 by type 3 has to stop an animation that
    // is already running.
    table->setData(rowsOf(2, 3));
    EXPECT_FALSE(animationOf(0, 2)->isRunning());
}

// The free columns share the width less the fixed ones, the skin's 8-pixel
// scroll bar less one, and 10 pixels.
TEST_F(TableTest, FreeColumnsShareTheWidthLeftByTheFixedOnes)
{
    struct Case
    {
        QMap<int, int> fixed;
        int width;
        QList<int> widths; // of columns 0 to 2
    };
    // First case: 1000 - 300 - 7 - 10 = 683, halved and rounded down to 341 for columns 0 and 1.
    // Second case: 1020 - 500 - 7 - 10 = 503, all for column 0.
    const Case cases[] = {
        { { { 2, 300 } }, 1000, { 341, 341, 300 } },
        { { { 1, 200 }, { 2, 300 } }, 1020, { 503, 200, 300 } },
    };
    for (const Case& c : cases) {
        // A new table for each case keeps the fixed widths of the case before from carrying over.
        // The old view dies with the old table, hence the new lookup.
        table = std::make_unique<TableWidget>(kHeaders, nullptr);
        table->show();
        view = table->findChild<QTableView*>("tableView");
        for (auto it = c.fixed.begin(); it != c.fixed.end(); ++it)
            table->setColumnFixedWidth(it.key(), it.value());
        table->resize(c.width, 656);
        // Runs the event loop once so that pending layout work is done before the widths are read.
        QTest::qWait(0);
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(view->columnWidth(column), c.widths[column]) << c.width << " column " << column;
    }
}

namespace {

// One cell of a 200 x 54 table cell in column 1, painted by the delegate.
QImage paintCell(TableItemDelegate& delegate, const Item& item, int column = 1, bool selected = false)
{
    QStandardItemModel model(1, 2);
    // The delegate takes everything it draws from the record under UserRole; no other role is
    // filled.
    model.setData(model.index(0, column), QVariant::fromValue(item), Qt::UserRole);
    QImage image(200, 54, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency makes an untouched cell compare equal to a blank image of
    // the same size and format.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    if (selected)
        option.state |= QStyle::State_Selected;
    delegate.paint(&painter, option, model.index(0, column));
    return image;
}

// True at the first pixel within 11 of the colour on each channel and nearly opaque, which
// tolerates smoothing but not faint edges. #3E8EF7 and #51B6FF stay distinct, as their greens
// differ by 40. The area must lie inside the image.
bool hasColour(const QImage& image, const QColor& colour, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 12 && qAbs(pixel.green() - colour.green()) < 12
                && qAbs(pixel.blue() - colour.blue()) < 12 && pixel.alpha() > 200)
                return true;
        }
    }
    return false;
}

} // namespace

// A button cell lights up under the mouse: the move reaches the widget that
// Qt picks under the pointer, and the hover follows it from cell to cell.
TEST_F(TableTest, TheHoverFollowsTheMouseOverCellsWithTheirWidgets)
{
    table->setData(rowsOf(3, 4));
    auto* delegate = qobject_cast<TableItemDelegate*>(view->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QWidget* viewport = view->viewport();
    const auto moveTo = [&](int row, int column) {
        const QPoint at = view->visualRect(view->model()->index(row, column)).center();
        // childAt finds the cell widget lying over the viewport, or null where there is none. The
        // event has to carry the position in its receiver's own coordinates, hence mapFrom;
        // sendEvent delivers at once, so the hover can be read straight after.
        QWidget* receiver = viewport->childAt(at);
        if (receiver == nullptr)
            receiver = viewport;
        QMouseEvent move(QEvent::MouseMove, receiver->mapFrom(viewport, at), viewport->mapToGlobal(at), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &move);
        return std::make_pair(delegate->hoveredRow(), delegate->hoveredColumn());
    };
    EXPECT_EQ(moveTo(1, 2), std::make_pair(1, 2));
    EXPECT_EQ(moveTo(2, 2), std::make_pair(2, 2));
    EXPECT_EQ(moveTo(0, 0), std::make_pair(0, 0));
    QEvent leave(QEvent::Leave);
    // Leaving is sent to the view itself, not the viewport, and must reset the hover to -1, -1.
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(std::make_pair(delegate->hoveredRow(), delegate->hoveredColumn()), std::make_pair(-1, -1));
}

TEST(TableCells, TheDelegatePaintsEachKindOfRecord)
{
    StyleSettings::useMemory();
    TableItemDelegate delegate(nullptr);
    QImage empty(200, 54, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);

    Item nothing;
    EXPECT_EQ(paintCell(delegate, nothing, 1, true), empty) << "no highlight for an empty cell";
    nothing.type = 8;
    EXPECT_EQ(paintCell(delegate, nothing), empty);

    // The 64 x 4 bar lies centred in the cell moved 10 px right: x 73 to 136.
    Item bar;
    bar.type = 3;
    bar.progress = 50;
    const QImage half = paintCell(delegate, bar);
    // At 50 the fill covers 32 of the 64 px, x 73 to 104, so the first sample lies in the fill and
    // the second, x 115 to 124, in the track. Vertically the bar takes (54 - 4) / 2 = 25 to 28.
    EXPECT_TRUE(hasColour(half, QColor("#4390F4"), QRect(74, 25, 4, 4)));
    EXPECT_TRUE(hasColour(half, QColor("#E9EDEF"), QRect(115, 25, 10, 4))) << "the right half is the bare track";
    bar.progress = 100;
    EXPECT_FALSE(hasColour(paintCell(delegate, bar), QColor("#E9EDEF"), QRect(115, 25, 10, 4)));

    // A button lights up only while the mouse is over that very cell.
    Item button;
    button.type = 4;
    button.text = "立即下载";
    EXPECT_TRUE(hasColour(paintCell(delegate, button), QColor("#3E8EF7"), QRect(0, 0, 200, 54)));
    delegate.setHoverCell(0, 1);
    const QImage lit = paintCell(delegate, button);
    EXPECT_TRUE(hasColour(lit, QColor("#51B6FF"), QRect(0, 0, 200, 54)));
    EXPECT_FALSE(hasColour(lit, QColor("#3E8EF7"), QRect(0, 0, 200, 54)));
    // Later records are painted in the same cell, so the hover is taken off before them.
    delegate.setHoverCell(-1, -1);

    // A status draws its dot in its colour and its text in the skin's colour.
    Item status;
    status.type = 6;
    status.color = "#FF0000";
    status.text = "渲染失败";
    const QImage red = paintCell(delegate, status);
    EXPECT_TRUE(hasColour(red, QColor("#FF0000"), QRect(10, 24, 6, 6)));
    EXPECT_TRUE(hasColour(red, QColor("#243A59"), QRect(21, 0, 100, 54)));
    // The same delegate is painted again with no new setup, so the skin must be read at paint
    // time. It is put back afterwards because the column 0 checks expect the text colour of skin
    // 0.
    StyleSettings::storeSkin(1);
    EXPECT_TRUE(hasColour(paintCell(delegate, status), QColor("#FFFFFF"), QRect(21, 0, 100, 54)));
    StyleSettings::storeSkin(0);

    // Plain text in column 0 starts 20 px in; a check box 10 px in.
    Item text;
    text.type = 2;
    text.text = "模型";
    const QImage column0 = paintCell(delegate, text, 0);
    EXPECT_FALSE(hasColour(column0, QColor("#243A59"), QRect(0, 0, 20, 54)));
    EXPECT_TRUE(hasColour(column0, QColor("#243A59"), QRect(20, 0, 30, 54)));
    Item box;
    box.type = 1;
    const QImage checkBox = paintCell(delegate, box, 0);
    // The box has no single colour to look for, so its area is compared with a blank image: it
    // must differ from x 10 on and match in the 10 px before.
    EXPECT_NE(checkBox.copy(10, 0, 30, 54), empty.copy(10, 0, 30, 54));
    EXPECT_EQ(checkBox.copy(0, 0, 10, 54), empty.copy(0, 0, 10, 54));
}
