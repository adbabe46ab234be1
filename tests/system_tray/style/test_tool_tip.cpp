// The client's one tool tip: sized to its text, placed at the pointer or under
// a control, reused for every text, painted in the stored skin.
#include "style_fixture.h"

#include "skin_palette.h"
#include "style_settings.h"
#include "tool_tip.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>

namespace {

// The tip's left edge for a width centred on x.
int centredLeft(int x, const QString& text)
{
    // Integer division rounds an odd half width down: a tip 101 wide centred on 560 starts at 510.
    return x - ToolTip::sizeForText(text).width() / 2;
}

// Counts opaque pixels close to the colour. QRect's bottom() and right() are the last row and
// column inside it, hence the <= in both loops.
int pixelsOfColour(const QImage& image, const QColor& colour, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).alpha() == 255 && near(image.pixelColor(x, y), colour, 20);
    return count;
}

} // namespace

// Runs first: the tip does not exist yet.
TEST_F(StyleTest, HideBeforeAnyTipDoesNothing)
{
    ASSERT_EQ(ToolTip::instance(), nullptr);
    // Hiding must not create the tip as a side effect; the check after it would then find an
    // instance.
    ToolTip::hide();
    EXPECT_EQ(ToolTip::instance(), nullptr);
}

TEST_F(StyleTest, TheTipIsAToolWindowWithASmallBubble)
{
    ToolTip tip;
    EXPECT_EQ(tip.windowType(), Qt::Tool);
    EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(tip.cornerRadius(), 8);
}

TEST_F(StyleTest, TheTipIsItsTextsWidthPlusFortyBy55)
{
    // Has to be the font sizeForText measures with, in family and pixel size, or the widths
    // differ. The height of 55 does not depend on the text.
    QFont font("Alibaba PuHuiTi 2.0 55 Regular");
    font.setPixelSize(14);
    for (const QString& text : { QString("复制成功"), QString("一键换肤"), QString("x") }) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ToolTip::sizeForText(text), QSize(QFontMetrics(font).horizontalAdvance(text) + 40, 55));
    }
}

TEST_F(StyleTest, TheTipOpensCentredUnderAControlAndAtThePointer)
{
    QWidget control;
    control.setWindowFlags(Qt::FramelessWindowHint);
    control.resize(120, 30);
    control.move(500, 300);
    control.show();
    // The tip is placed from the control's global position, so wait until the window really stands
    // at its requested place.
    ASSERT_TRUE(waitFor([&] { return control.mapToGlobal(QPoint(0, 0)) == QPoint(500, 300); }));

    ToolTip::showText(&control, "幸运抽奖");
    ToolTip* tip = ToolTip::instance();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->size(), ToolTip::sizeForText("幸运抽奖"));
    // 560 is the control's middle, 500 + 120 / 2, and 330 its lower edge, 300 + 30.
    EXPECT_EQ(tip->pos(), QPoint(centredLeft(560, "幸运抽奖"), 330));
    EXPECT_EQ(tip->currentText(), "幸运抽奖");

    // A second text moves and resizes the same window.
    QCursor::setPos(500, 300);
    // If the pointer did not move, the position expected below would mean nothing.
    ASSERT_EQ(QCursor::pos(), QPoint(500, 300));
    ToolTip::showText("复制成功，单号已在剪贴板");
    EXPECT_EQ(ToolTip::instance(), tip);
    EXPECT_EQ(tip->size(), ToolTip::sizeForText("复制成功，单号已在剪贴板"));
    EXPECT_EQ(tip->pos(), QPoint(centredLeft(500, "复制成功，单号已在剪贴板"), 300));

    ToolTip::hide();
    // Reads the tip after hide(), which therefore has to keep the object alive.
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(StyleTest, TheTipTextTakesTheSkinsColour)
{
    for (int skin : { 0, 1 }) {
        SCOPED_TRACE(skin);
        StyleSettings::storeSkin(skin);
        ToolTip tip;
        tip.resize(ToolTip::sizeForText("渲染中渲染中"));
        tip.setText("渲染中渲染中");
        const QImage image = paintedImage(&tip);
        // The tip is 40 wider than its text, so 20 off each side leaves just the text's width.
        const QRect textArea(20, 20, tip.width() - 40, 25);
        const SkinPalette palette = SkinPalette::forSkin(skin);
        EXPECT_GT(pixelsOfColour(image, palette.tipText, textArea), 10);
        // x = 10 lies left of the text area, so only the bare bubble shows there.
        EXPECT_EQ(image.pixelColor(10, 40), palette.bubble);
    }
}
