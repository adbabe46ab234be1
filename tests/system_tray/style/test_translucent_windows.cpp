// On a desktop that does not blend translucent windows (a plain X11 window
// manager), the client's windows are cut to the shape they show, and a veil
// dims a picture of the window beneath it instead of showing black. Where the
// desktop blends (the offscreen platform), windows stay as they were.
#include "style_fixture.h"

#include "compositing.h"
#include "context_menu.h"
#include "main_widget_locator.h"
#include "message_dialog.h"
#include "question_dialog.h"
#include "tool_tip.h"
#include "tool_widget.h"
#include "translucent_window.h"

#include <QTest>

#include <functional>
#include <memory>

namespace {

const QColor kBeneath("#40C080");

class TranslucentWindowsTest : public StyleTest
{
protected:
    void TearDown() override
    {
        Compositing::force(std::nullopt);
        MainWidgetLocator::setLocator(nullptr);
    }
};

// A plain window of one colour for the veils to lie over.
std::unique_ptr<QWidget> windowBeneath()
{
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kBeneath);
    window->setPalette(palette);
    window->setGeometry(100, 80, 900, 600);
    window->show();
    return window;
}

struct ShapedCase
{
    const char* name;
    std::function<QWidget*()> make;
    QSize size;
    std::vector<QPoint> shown;
    std::vector<QPoint> cut;
};

} // namespace

TEST_F(TranslucentWindowsTest, WithoutACompositorRoundedWindowsAreCutToTheirShape)
{
    const ShapedCase cases[] = {
        // Body and arrow; not the corners, the rings, nor beside the arrow.
        { "pop-up", [] { return new ToolWidget(nullptr, 16); }, QSize(200, 120), { { 100, 60 }, { 100, 9 }, { 8, 60 } },
            { { 0, 0 }, { 3, 60 }, { 8, 18 }, { 80, 12 }, { 199, 119 } } },
        { "tool tip", [] { return new ToolTip(); }, QSize(160, 55), { { 80, 35 }, { 80, 10 } },
            { { 0, 0 }, { 7, 17 }, { 159, 54 } } },
        { "context menu", [] { return new ContextMenu(nullptr); }, QSize(160, 80), { { 80, 40 }, { 0, 40 } },
            { { 0, 0 }, { 159, 0 }, { 0, 79 } } },
    };
    for (const ShapedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window(c.make());
        window->resize(c.size);
        Compositing::force(false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QRegion mask = window->mask();
        ASSERT_FALSE(mask.isEmpty());
        for (const QPoint& point : c.shown)
            EXPECT_TRUE(mask.contains(point)) << point.x() << "," << point.y();
        for (const QPoint& point : c.cut)
            EXPECT_FALSE(mask.contains(point)) << point.x() << "," << point.y();

        // A compositor started meanwhile takes the shape over at the next showing.
        window->hide();
        Compositing::force(true);
        window->show();
        EXPECT_TRUE(window->mask().isEmpty());
    }
}

TEST_F(TranslucentWindowsTest, APanelShapeFollowsThePanelWhereTheLayoutPutsIt)
{
    Compositing::force(false);
    QWidget window;
    auto* panel = new QWidget(&window);
    TranslucentWindow::shapeToPanel(&window, panel, 10);
    window.resize(300, 200);
    panel->setGeometry(50, 40, 200, 120);
    window.show();
    EXPECT_TRUE(window.mask().contains(QPoint(150, 100)));
    EXPECT_FALSE(window.mask().contains(QPoint(51, 41)));
    EXPECT_FALSE(window.mask().contains(QPoint(20, 100)));
    panel->setGeometry(0, 0, 300, 200);
    EXPECT_TRUE(window.mask().contains(QPoint(20, 100)));
}

TEST_F(TranslucentWindowsTest, WithoutACompositorTheDialogsVeilDimsThePictureOfTheWindowBeneath)
{
    auto beneath = windowBeneath();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(beneath.get()));
    const std::function<QDialog*()> dialogs[] = {
        [&] { return new MessageDialog(beneath.get()); },
        [&] { return new QuestionDialog(beneath.get()); },
    };
    for (const auto& make : dialogs) {
        for (bool compositing : { false, true }) {
            SCOPED_TRACE(compositing ? "with a compositor" : "without a compositor");
            Compositing::force(compositing);
            std::unique_ptr<QDialog> dialog(make());
            dialog->setGeometry(beneath->geometry());
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            const QImage shot = dialog->grab().toImage();
            // Beside the panel: the window beneath at half its lightness.
            const QColor veiled = shot.pixelColor(60, 300);
            if (compositing) {
                // The desktop blends the half-transparent veil itself.
                EXPECT_LT(veiled.alpha(), 200);
                EXPECT_TRUE(dialog->mask().isEmpty());
                continue;
            }
            EXPECT_EQ(veiled.alpha(), 255);
            EXPECT_TRUE(near(veiled, QColor(kBeneath.red() / 2, kBeneath.green() / 2, kBeneath.blue() / 2), 3))
                << veiled.name().toStdString();
            EXPECT_TRUE(dialog->mask().contains(QPoint(60, 300)));
            // The panel itself is painted as before, in the middle.
            EXPECT_TRUE(near(shot.pixelColor(450, 300), QColor("#FFFFFF"), 3))
                << shot.pixelColor(450, 300).name().toStdString();
        }
    }
}

TEST_F(TranslucentWindowsTest, AVeilOverNoWindowOfTheClientDimsWhatTheScreenShows)
{
    Compositing::force(false);
    // Another program's window lies there; the main window is in the tray.
    auto other = windowBeneath();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
    QWidget main;
    MainWidgetLocator::setLocator([&] { return &main; });
    QuestionDialog dialog(nullptr);
    dialog.setGeometry(other->geometry());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.mask().contains(QPoint(60, 300)));
    const QColor veiled = dialog.grab().toImage().pixelColor(60, 300);
    EXPECT_EQ(veiled.alpha(), 255);
    EXPECT_TRUE(near(veiled, QColor(kBeneath.red() / 2, kBeneath.green() / 2, kBeneath.blue() / 2), 3))
        << veiled.name().toStdString();
}

TEST_F(TranslucentWindowsTest, AVeilWithNothingBeneathShowsItsPanelAlone)
{
    Compositing::force(false);
    auto beneath = windowBeneath();
    MainWidgetLocator::setLocator([&] { return beneath.get(); });
    beneath->hide();
    // No parent: the current main window is beneath, here hidden in the
    // tray, and the screen shows nothing there either.
    QuestionDialog dialog(nullptr);
    dialog.setGeometry(QRect(100, 80, 900, 600));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.mask().contains(QPoint(450, 300)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(60, 300)));
    EXPECT_LT(dialog.grab().toImage().pixelColor(60, 300).alpha(), 200);
}
