// The paged list: pages of ten, the page bar, checked rows and the empty picture.
#include "list_widget.h"
#include "null_task_widget.h"
#include "style.h"
#include "style_settings.h"
#include "test_env.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

struct FakeEntry
{
    QString id;
    bool checked = false;
};

class FakeItem : public QWidget
{
public:
    explicit FakeItem(QWidget* parent)
        : QWidget(parent)
    {
        // The height of 40 is what the list's row size hint is expected to take over.
        resize(200, 40);
    }
    void setData(const FakeEntry& entry)
    {
        taskId = entry.id;
        checked = entry.checked;
        // Lets a test tell a row that was filled from one that was merely left hidden.
        ++setDataCalls;
    }
    bool isChecked() const { return checked; }

    QString taskId;
    bool checked = false;
    int setDataCalls = 0;
};

using FakeList = ListWidget<FakeItem, FakeEntry>;

std::vector<FakeEntry> entriesOf(int count)
{
    // Ids count from zero, so with ten to a page "t10" opens page two and "t20" page three.
    std::vector<FakeEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({ QString("t%1").arg(i) });
    return entries;
}

class ListWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StyleSettings::useMemory();
        list.resize(400, 600);
    }
    QString label(const char* name) const { return list.findChild<QLabel*>(name)->text(); }
    QString page() const { return label("labCurPage") + "/" + label("labMaxPage"); }
    void click(const char* name) { list.findChild<QToolButton*>(name)->click(); }
    // Asks isHidden(), not !isVisible(): most tests never show the list, and a child of an unshown
    // window is never visible, whatever its own flag says.
    bool pageBarShown() const { return !list.findChild<QWidget*>("wgtPageSwitch")->isHidden(); }
    QListWidget* rows() const { return list.findChild<QListWidget*>("listWidget"); }
    // The ids shown, in row order.
    QStringList shown() const
    {
        // Item widgets and list rows share one index. Hidden rows are skipped because their
        // widgets may still carry an id from an earlier page.
        QStringList ids;
        const auto items = list.itemWidgets();
        for (int row = 0; row < items.size(); ++row)
            if (!rows()->isRowHidden(row))
                ids << items[row]->taskId;
        return ids;
    }
    void show(int count)
    {
        // Assigning the entries is only half of it; refresh() brings them into the rows and the
        // page labels.
        list.entries = entriesOf(count);
        list.refresh();
    }

    FakeList list { nullptr };
};

} // namespace

TEST_F(ListWidgetTest, MakesTenRowsOnceWithTheItemsHeight)
{
    // The ten row widgets exist before there are any entries. Later refreshes fill, show or hide
    // them but make no new ones, as the same count after show(0) confirms.
    ASSERT_EQ(list.itemWidgets().size(), 10);
    EXPECT_EQ(rows()->count(), 10);
    EXPECT_EQ(rows()->item(0)->sizeHint(), QSize(0, 40));
    EXPECT_EQ(page(), "0/0");
    EXPECT_FALSE(pageBarShown());
    show(0);
    EXPECT_EQ(list.itemWidgets().size(), 10);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(ListWidgetTest, PagesHoldTenEntries)
{
    struct Case
    {
        int count;
        QString page;
        int rowsShown;
    };
    // The counts sit on the page boundaries: 10 fills one page without opening an empty second, 11
    // is the first to need two, and 25 needs three.
    for (const Case& c : { Case { 0, "0/0", 0 }, Case { 5, "1/1", 5 }, Case { 10, "1/1", 10 }, Case { 11, "1/2", 10 },
             Case { 25, "1/3", 10 } }) {
        // A new list for each count, so that no page number carries over from the case before.
        FakeList fresh(nullptr);
        fresh.entries = entriesOf(c.count);
        fresh.refresh();
        const QString page
            = fresh.findChild<QLabel*>("labCurPage")->text() + "/" + fresh.findChild<QLabel*>("labMaxPage")->text();
        EXPECT_EQ(page, c.page) << c.count;
        int visible = 0;
        for (int row = 0; row < 10; ++row)
            visible += fresh.findChild<QListWidget*>("listWidget")->isRowHidden(row) ? 0 : 1;
        EXPECT_EQ(visible, c.rowsShown) << c.count;
        // The page bar appears as soon as there is one entry, even when there is only one page to
        // show.
        EXPECT_EQ(!fresh.findChild<QWidget*>("wgtPageSwitch")->isHidden(), c.count > 0) << c.count;
    }
}

TEST_F(ListWidgetTest, PageButtonsMoveWithinTheirBounds)
{
    show(25);
    click("btnPageFirst"); // already on page 1
    // "Last" here means the previous page, while btnPageFinally jumps to the end. Both clicks so
    // far would leave page 1 downwards, so nothing moves.
    click("btnPageLast");
    EXPECT_EQ(page(), "1/3");
    click("btnPageNext");
    EXPECT_EQ(page(), "2/3");
    EXPECT_EQ(shown().first(), "t10");
    click("btnPageFinally");
    EXPECT_EQ(page(), "3/3");
    // The last page holds 25 - 20 = 5 entries; the other five rows must be hidden, or ids from
    // page two would show up here.
    EXPECT_EQ(shown(), QStringList({ "t20", "t21", "t22", "t23", "t24" }));
    click("btnPageNext");
    click("btnPageFinally");
    EXPECT_EQ(page(), "3/3");
    click("btnPageLast");
    EXPECT_EQ(page(), "2/3");
    click("btnPageFirst");
    EXPECT_EQ(page(), "1/3");
}

TEST_F(ListWidgetTest, AShrinkingListShowsItsNewLastPageAndAnEmptyOneStartsOnPageOne)
{
    show(25);
    click("btnPageFinally");
    // The list stood on page 3, but 12 entries make only two pages. The current page is pulled
    // back to 2, which holds the entries at index 10 and 11.
    show(12);
    EXPECT_EQ(page(), "2/2");
    EXPECT_EQ(shown(), QStringList({ "t10", "t11" }));
    show(0);
    EXPECT_EQ(page(), "0/0");
    EXPECT_FALSE(pageBarShown());
    // The empty list left the current page at 0. New entries must bring it back to 1.
    show(5);
    EXPECT_EQ(page(), "1/1");
}

TEST_F(ListWidgetTest, CheckedIdsAreThoseOfTheShownRows)
{
    list.entries = entriesOf(12);
    list.entries[1].checked = true;
    // Index 11 is row 1 of page two, the same row widget that shows "t1" on page one. Turning the
    // page therefore has to replace both its id and its check mark.
    list.entries[11].checked = true;
    list.refresh();
    // "t11" is checked in the entries but not on the shown page, so it is left out.
    EXPECT_EQ(list.checkedTaskIds(), QStringList({ "t1" }));
    click("btnPageNext");
    // Row 1 still holds "t1" checked but is hidden now.
    EXPECT_EQ(list.checkedTaskIds(), QStringList({ "t11" }));
}

TEST_F(ListWidgetTest, RefreshFillsOnlyTheShownRows)
{
    show(3);
    const auto items = list.itemWidgets();
    // Exactly one call shows that neither building the list nor a second pass filled the row as
    // well.
    EXPECT_EQ(items[2]->setDataCalls, 1);
    EXPECT_EQ(items[3]->setDataCalls, 0);
}

// The rows are as wide as the list, after it grew (a maximised window) and
// after it shrank again (restored), without a new refresh.
TEST_F(ListWidgetTest, RowsFollowTheListsWidth)
{
    show(3);
    // The list must be on screen: isVisible() below is false for every row of an unshown list, and
    // the check would then pass over all of them.
    list.show();
    QWidget* viewport = rows()->viewport();
    for (const int width : { 1200, 400, 900, 300 }) {
        list.resize(width, 600);
        // Layout may follow the resize only once events run, so wait for the inner list to reach
        // the new width before looking at its rows.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return rows()->width() == width; })) << width;
        // Compares with the viewport, not the list, because a frame or a scroll bar takes its
        // share of the width. Hidden rows are passed over.
        const auto fits = [&] {
            for (FakeItem* item : list.itemWidgets())
                if (item->isVisible() && item->width() != viewport->width())
                    return false;
            return true;
        };
        EXPECT_TRUE(TestEnv::waitUntil(fits)) << width;
        // Checks one row directly, since fits() would also hold if no row were visible.
        EXPECT_EQ(list.itemWidgets().first()->width(), viewport->width()) << width;
    }
}

TEST(EmptyPictures, PaintTheCardInEachSkin)
{
    Style::initResources();
    for (int skin : { 0, 1, 2 }) {
        StyleSettings::useMemory();
        StyleSettings::storeSkin(skin);
        FakeList list(nullptr);
        NullTaskWidget placeholder(nullptr);
        // The casts give both pointers one type, without which the braced list has no element type
        // to deduce.
        for (QWidget* widget : { static_cast<QWidget*>(&list), static_cast<QWidget*>(&placeholder) }) {
            widget->resize(600, 500);
            QImage image(widget->size(), QImage::Format_ARGB32);
            // A new QImage holds undefined pixels. Starting from transparent is what lets the
            // corner check below tell unpainted from painted.
            image.fill(Qt::transparent);
            // Empty flags drop render()'s defaults, which also draw the window background and the
            // children. What lands in the image is the widget's own painting, and the corners can
            // stay clear.
            widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            // The card's colour near a corner, inside the rounding.
            EXPECT_EQ(QColor(image.pixel(30, 30)), QColor(skin == 1 ? "#232730" : "#FFFFFF")) << skin;
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << skin; // the rounded corner stays clear
        }
    }
}

namespace {

// Pixels of the colour (within a small tolerance, opaque) in the rows.
int pixelsOf(const QImage& image, const QColor& colour, int firstRow, int lastRow)
{
    int found = 0;
    // Clamped to the image, so a band reaching past its edge is counted as far as it exists.
    for (int y = std::max(firstRow, 0); y <= std::min(lastRow, image.height() - 1); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            found += qAbs(pixel.red() - colour.red()) < 10 && qAbs(pixel.green() - colour.green()) < 10
                && qAbs(pixel.blue() - colour.blue()) < 10 && pixel.alpha() > 240;
        }
    return found;
}

// Pixels of the two images in the rectangle that differ by more than a little.
int differing(const QImage& a, const QImage& b, const QRect& rect)
{
    // Alpha is not compared. The rectangle has to lie inside both images.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            count += qAbs(p.red() - q.red()) > 3 || qAbs(p.green() - q.green()) > 3 || qAbs(p.blue() - q.blue()) > 3;
        }
    return count;
}

} // namespace

// The picture at its own size, centred below the band the look keeps free,
// the first line in the 20 rows from the picture's last row on, the second
// in the 20 rows after the gap.
TEST(EmptyPictures, PaintThePictureAndBothLinesUnderIt)
{
    Style::initResources();
    struct Case
    {
        const char* name;
        std::function<QWidget*()> make;
        QString picture;
        // Rows at the top that the picture's centring leaves out.
        int areaTop;
        int gap;
    };
    const Case cases[] = {
        { "empty search", [] { return new FakeList(nullptr); }, ":/images/search_no_task_background", 60, 0 },
        { "no task", [] { return new NullTaskWidget(nullptr); }, ":/images/no_task_background", 0, 5 },
    };
    for (const Case& c : cases) {
        for (int skin : { 0, 1 }) {
            SCOPED_TRACE(std::string(c.name) + " skin " + std::to_string(skin));
            StyleSettings::useMemory();
            StyleSettings::storeSkin(skin);
            std::unique_ptr<QWidget> widget(c.make());
            widget->resize(600, 500);
            QImage image(widget->size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

            const QColor card(skin == 1 ? "#232730" : "#FFFFFF");
            const QPixmap picture(c.picture + (skin == 1 ? "_dark.png" : ".png"));
            // A missing file gives a null pixmap and an empty rectangle, and comparing an empty
            // rectangle would prove nothing.
            ASSERT_FALSE(picture.isNull());
            // Centred in the rows below areaTop. A picture 200 high under a band of 60 starts at
            // 60 + (500 - 60 - 200) / 2 = 180.
            const QRect at((600 - picture.width()) / 2, c.areaTop + (500 - c.areaTop - picture.height()) / 2,
                picture.width(), picture.height());
            QImage expected(image.size(), QImage::Format_ARGB32);
            expected.fill(card);
            QImage bare = expected;
            // The temporary painter ends with this statement, so the image is free to be read on
            // the next line.
            QPainter(&expected).drawPixmap(at.topLeft(), picture);
            // Guards the comparison after it: a picture hardly different from the card would match
            // even if the widget had painted none.
            ASSERT_GT(differing(expected, bare, at), 100) << "the picture is more than the card";
            EXPECT_EQ(differing(image, expected, at), 0) << "the picture at its place";

            // bottom() is the picture's last row, not the one below it. For a picture in rows 180
            // to 379 and no gap, the first line is sought in rows 380 to 398 and the second in 399
            // to 417.
            const int titleTop = at.bottom();
            const int hintTop = titleTop + 19 + c.gap;
            // The two skins use the same pair of colours with the roles swapped, so text painted
            // for the wrong skin fails here.
            const QColor title(skin == 1 ? "#A3ABC0" : "#62708C");
            const QColor hint(skin == 1 ? "#62708C" : "#A3ABC0");
            EXPECT_GT(pixelsOf(image, title, titleTop + 1, titleTop + 19), 5) << "the first line";
            EXPECT_GT(pixelsOf(image, hint, hintTop + 1, hintTop + 19), 5) << "the second line";
        }
    }
}

TEST(EmptyPictures, APlaceholderSmallerThanItsPictureStillPaints)
{
    Style::initResources();
    StyleSettings::useMemory();
    NullTaskWidget placeholder(nullptr);
    // Smaller than the picture, so the centring offsets turn negative; the middle pixel must still
    // be painted.
    placeholder.resize(40, 30);
    QImage image(placeholder.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    placeholder.render(&image);
    EXPECT_NE(image.pixel(20, 15), qRgba(0, 0, 0, 0));
}
