// On a desktop that does not blend translucent windows (a plain X11 window
// manager), every window that lays a veil over the main window shows the
// main window dimmed under it, not a black box, and the error bubble of the
// plug-in results is cut to its picture.
#include "adv_widget.h"
#include "compositing.h"
#include "email_send_dialog.h"
#include "luck_draw_dialog.h"
#include "luck_draw_result_dialog.h"
#include "main_widget_locator.h"
#include "plugin_install_error_widget.h"
#include "plugin_install_result_widget.h"
#include "render_preview_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Red 64, green 192, blue 128: halved they are 32, 96 and 64, all far from the 0 of a black box.
const QColor kBeneath("#40C080");

class TranslucentVeils : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setAutoFillBackground(true);
        QPalette palette = main.palette();
        palette.setColor(QPalette::Window, kBeneath);
        main.setPalette(palette);
        main.setGeometry(40, 30, 1350, 800);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // The plug-in results window is made without a parent, so the main window is not handed to
        // it as it is to the others.
        MainWidgetLocator::setLocator([this] { return &main; });
        Compositing::force(false);
    }
    void TearDown() override
    {
        // Both settings are static and outlast the fixture, and the locator captures it, so they
        // are reset while the main window still exists.
        Compositing::force(std::nullopt);
        MainWidgetLocator::setLocator(nullptr);
    }

    QWidget main;
};

// True for an opaque pixel with each channel within 3 of half the colour beneath; green, for
// example, passes from 93 to 99.
bool dimmed(const QColor& pixel)
{
    const auto near = [](int value, int beneath) { return std::abs(value - beneath / 2) <= 3; };
    return pixel.alpha() == 255 && near(pixel.red(), kBeneath.red()) && near(pixel.green(), kBeneath.green())
        && near(pixel.blue(), kBeneath.blue());
}

} // namespace

TEST_F(TranslucentVeils, EachVeilDimsThePictureOfTheMainWindow)
{
    const struct
    {
        const char* name;
        std::function<QWidget*(QWidget* main)> make;
    } windows[] = {
        { "e-mail", [](QWidget* main) { return new EmailSendDialog(main); } },
        { "lucky draw", [](QWidget* main) { return new LuckDrawDialog(main); } },
        { "render preview", [](QWidget* main) { return new RenderPreviewDialog(main); } },
        { "adverts", [](QWidget* main) { return new AdvWidget(main); } },
        { "plug-in results", [](QWidget*) { return new PluginInstallResultWidget(nullptr); } },
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        // Deleted at the end of each round, which also takes the window off its parent's list of
        // children, so the main window does not delete it again.
        std::unique_ptr<QWidget> window(w.make(&main));
        // With the same geometry as the main window, a point in the veil lies over the same point
        // beneath.
        window->setGeometry(main.geometry());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // grab() renders the window's own painting, not what the screen blends together, so the
        // dimmed colour must have been painted by the window itself.
        const QImage shot = window->grab().toImage();
        // Left of every panel, half-way down.
        EXPECT_TRUE(dimmed(shot.pixelColor(15, 400))) << shot.pixelColor(15, 400).name(QColor::HexArgb).toStdString();
        // An unset mask is an empty region that contains no point, so this asks for a mask that
        // keeps the veil.
        EXPECT_TRUE(window->mask().contains(QPoint(15, 400)));
    }
}

TEST_F(TranslucentVeils, TheResultOfADrawDimsTheLuckyDrawBeneathIt)
{
    LuckDrawDialog draw(&main);
    draw.setGeometry(main.geometry());
    draw.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&draw));
    // The lucky draw is the parent here, and it is declared first so that the result is destroyed
    // before it.
    LuckDrawResultDialog result(&draw);
    result.setGeometry(main.geometry());
    result.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&result));
    // The main window under two veils: a quarter of its lightness.
    const QColor pixel = result.grab().toImage().pixelColor(15, 400);
    EXPECT_EQ(pixel.alpha(), 255);
    // Green 192 / 4 = 48. A picture of the main window under a single veil would give 96 and fail.
    EXPECT_NEAR(pixel.green(), kBeneath.green() / 4, 3) << pixel.name().toStdString();
}

TEST_F(TranslucentVeils, ThePluginErrorBubbleIsCutToItsPicture)
{
    PluginInstallErrorWidget::showErrorMessage(QPoint(700, 400), QStringLiteral("原因"));
    QWidget* bubble = nullptr;
    // The call returns no widget, so the bubble is looked for by object name among the top-level
    // windows while events are processed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "PluginInstallErrorWidget" && top->isVisible())
                bubble = top;
        return bubble != nullptr;
    }));
    // A mask either keeps a pixel or cuts it, with nothing between. Columns 3 and 4 at the same
    // height fix the left edge to the pixel; the other points test the middle, two upper corners
    // and the bottom.
    const QRegion mask = bubble->mask();
    EXPECT_TRUE(mask.contains(QPoint(150, 60)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(299, 5)));
    // The picture's soft edge, half transparent, would show dark.
    EXPECT_FALSE(mask.contains(QPoint(3, 60)));
    EXPECT_FALSE(mask.contains(QPoint(150, 116)));
    EXPECT_TRUE(mask.contains(QPoint(4, 60)));
    // The test does not own the bubble, so it hides it rather than deleting it; a later search for
    // a visible one then passes it over.
    bubble->hide();
}
