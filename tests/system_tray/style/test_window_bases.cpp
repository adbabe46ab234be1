// The frameless window bases paint their outline rings, and the pop-up base its
// bubble and arrow, in the colours of the stored skin; each window amends its
// native class once.
#include "style_fixture.h"

#include "question_dialog.h"
#include "shadow_dialog.h"
#include "shadow_painter.h"
#include "shadow_widget.h"
#include "skin_palette.h"
#include "style_settings.h"
#include "test_env.h"
#include "tool_widget.h"
#include "window_class_style.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QEvent>
#include <QTest>
#include <QToolButton>
#include <QVariant>

#include <memory>

namespace {

class WindowBasesTest : public StyleTest, public ::testing::WithParamInterface<int>
{
};

// Checks the rings inside the left edge of a window painted by a base, at the
// height of its middle: fading outwards, in the skin's ring colour, nothing inside.
void expectOutline(const QImage& image, int skin)
{
    const int y = image.height() / 2;
    const QColor ring = SkinPalette::forSkin(skin).ring;
    // Each one-pixel ring straddles two pixel columns, so the innermost column
    // holds half of ring 6 alone.
    int previous = 0;
    for (int x = 0; x <= 5; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        SCOPED_TRACE(x);
        EXPECT_GT(pixel.alpha(), previous);
        EXPECT_LE(pixel.alpha(), 40);
        previous = pixel.alpha();
    }
    EXPECT_EQ(image.pixelColor(6, y).alpha(), ShadowPainter::ringAlpha(6) / 2);
    // Colours of the fainter columns are too coarse after premultiplication.
    for (int x = 4; x <= 6; ++x)
        EXPECT_TRUE(near(image.pixelColor(x, y), ring, 12)) << x << " " << image.pixelColor(x, y).name().toStdString();
    for (int x = 7; x < image.width() - 7; ++x)
        ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x;
}

} // namespace

TEST(ShadowPainter, RingAlphasFadeOutwards)
{
    const int expected[] = { 7, 10, 12, 15, 20, 30 };
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(ShadowPainter::ringAlpha(n), expected[n - 1]) << n;
}

TEST_P(WindowBasesTest, ShadowWidgetAndDialogPaintTheSkinsRings)
{
    StyleSettings::storeSkin(GetParam());
    ShadowWidget widget(nullptr);
    widget.setAttribute(Qt::WA_TranslucentBackground);
    widget.resize(120, 90);
    expectOutline(paintedImage(&widget), GetParam());

    ShadowDialog dialog(nullptr);
    dialog.setAttribute(Qt::WA_TranslucentBackground);
    dialog.resize(120, 90);
    expectOutline(paintedImage(&dialog), GetParam());
}

TEST_P(WindowBasesTest, ToolWidgetPaintsTheBubbleAndItsArrowAtTheTopCentre)
{
    const int skin = GetParam();
    StyleSettings::storeSkin(skin);
    const SkinPalette palette = SkinPalette::forSkin(skin);
    ToolWidget popup(nullptr, 16);
    popup.resize(301, 120);
    const QImage image = paintedImage(&popup);

    // The body is filled, opaque, in the skin's bubble colour.
    EXPECT_EQ(image.pixelColor(150, 70), palette.bubble);
    EXPECT_EQ(image.pixelColor(20, 100), palette.bubble);
    // The arrow: its tip at x = 301 / 2 = 150, widening symmetrically downwards.
    EXPECT_EQ(image.pixelColor(150, 13), palette.bubble);
    int left = 150;
    int right = 150;
    while (image.pixelColor(left - 1, 13).alpha() > 200)
        --left;
    while (image.pixelColor(right + 1, 13).alpha() > 200)
        ++right;
    // Symmetric about the line x = 150 between pixel columns 149 and 150.
    EXPECT_EQ(150 - left, right + 1 - 150);
    EXPECT_LE(right - left, 8);
    // Beside the arrow and above the body lies only the faint outline.
    EXPECT_LT(image.pixelColor(140, 12).alpha(), 40);
    EXPECT_EQ(image.pixelColor(30, 5).alpha(), 0);
    // The outline rings run outside the body on the left.
    EXPECT_GT(image.pixelColor(3, 70).alpha(), 0);
    EXPECT_LT(image.pixelColor(3, 70).alpha(), 40);
}

TEST_P(WindowBasesTest, TheBubbleCornerFollowsTheRadius)
{
    StyleSettings::storeSkin(GetParam());
    ToolWidget tight(nullptr, 8);
    ToolWidget round(nullptr, 16);
    tight.resize(160, 55);
    round.resize(160, 55);
    // Near the body's top-left corner (6, 16): inside a radius of 8, outside one of 16.
    EXPECT_EQ(paintedImage(&tight).pixelColor(9, 19).alpha(), 255);
    EXPECT_LT(paintedImage(&round).pixelColor(9, 19).alpha(), 60);
}

INSTANTIATE_TEST_SUITE_P(Skins, WindowBasesTest, ::testing::Values(0, 1, 2));

TEST_F(StyleTest, TheLightAndDarkSkinsPaintDifferentColours)
{
    EXPECT_EQ(SkinPalette::forSkin(1).ring, QColor("#4C5266"));
    EXPECT_EQ(SkinPalette::forSkin(1).bubble, QColor("#383C45"));
    for (int skin : { 0, 2, 3, -1 }) {
        EXPECT_EQ(SkinPalette::forSkin(skin).ring, QColor("#2B3037"));
        EXPECT_EQ(SkinPalette::forSkin(skin).bubble, QColor("#FFFFFF"));
    }
}

TEST_F(StyleTest, ToolWidgetIsAFramelessTranslucentPopup)
{
    QWidget owner;
    ToolWidget popup(&owner, 16);
    EXPECT_EQ(popup.windowType(), Qt::Popup);
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(popup.parentWidget(), &owner);
}

TEST_F(StyleTest, EachWindowAmendsItsNativeClassOnce)
{
    std::unique_ptr<QWidget> windows[] = { std::make_unique<ShadowWidget>(nullptr),
        std::make_unique<ShadowDialog>(nullptr), std::make_unique<ToolWidget>(nullptr, 16) };
    for (auto& window : windows) {
        EXPECT_FALSE(window->property("class_amended").isValid());
        const int before = WindowClassStyle::amendedCount();
        window->winId();
        EXPECT_TRUE(window->property("class_amended").toBool());
        EXPECT_EQ(WindowClassStyle::amendedCount(), before + 1);

        QEvent again(QEvent::WinIdChange);
        QCoreApplication::sendEvent(window.get(), &again);
        EXPECT_EQ(WindowClassStyle::amendedCount(), before + 1);
    }
}

namespace {

// A pop-up that closes while the pointer rests on one of its controls (a
// click on it closed the pop-up) leaves no hover behind: the control would
// show it again, stale, at the next opening.
TEST_F(StyleTest, AClosedPopupKeepsNoHoverForItsNextOpening)
{
    ToolWidget popup(nullptr, 16);
    popup.resize(200, 120);
    auto* entry = new QToolButton(&popup);
    entry->setGeometry(20, 40, 100, 30);
    popup.showWindow(100, 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    QCursor::setPos(entry->mapToGlobal(entry->rect().center()));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return entry->underMouse(); }));
    popup.hide();
    QCursor::setPos(QPoint(700, 500));
    popup.showWindow(100, 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    EXPECT_FALSE(entry->underMouse());
}

} // namespace

namespace {

// A dialog lies over the main window, whose corners are rounded at 20 pixels,
// and dims it with its veil. The veil covers the window's antialiased corner
// pixels whole: a veil edge on the same arc would dim them only partly and
// leave a light arc at each corner. The dialog adds no rings of its own there.
TEST_P(WindowBasesTest, ADimmingDialogCoversTheWindowsCornersWhole)
{
    StyleSettings::storeSkin(GetParam());
    QuestionDialog dialog(nullptr);
    dialog.resize(dialog.minimumSizeHint().expandedTo(QSize(900, 600)));
    QImage beneath(dialog.size(), QImage::Format_ARGB32_Premultiplied);
    beneath.fill(Qt::transparent);
    {
        QPainter painter(&beneath);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#EDF1F7"));
        painter.drawRoundedRect(QRectF(beneath.rect()), 20, 20, Qt::AbsoluteSize);
    }
    const QImage over = paintedImage(&dialog);
    const int w = over.width();
    const int h = over.height();
    int undimmed = 0;
    int beyond = 0;
    for (const QPoint& corner : { QPoint(0, 0), QPoint(w - 24, 0), QPoint(0, h - 24), QPoint(w - 24, h - 24) })
        for (int y = corner.y(); y < corner.y() + 24; ++y)
            for (int x = corner.x(); x < corner.x() + 24; ++x) {
                const int window = qAlpha(beneath.pixel(x, y));
                const int veil = qAlpha(over.pixel(x, y));
                // A window pixel the veil leaves more than a quarter undimmed,
                // weighed by how much of it is window.
                if (window * (128 - veil) > 128 * 32)
                    ++undimmed;
                if (window == 0 && veil > 0)
                    ++beyond;
            }
    EXPECT_EQ(undimmed, 0) << "window pixels the veil dims only partly";
    // The veil's own soft edge darkens a thin crescent of the desktop, no more.
    EXPECT_LT(beyond, 100) << "desktop pixels the dialog paints beyond the window's corners";
}

} // namespace
