// The context menu, the turning picture and the image viewer.
#include "style_fixture.h"

#include "context_menu.h"
#include "image_view_widget.h"
#include "spin_picture_widget.h"
#include "style.h"
#include "test_env.h"

#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidgetAction>

namespace {

// Delivers one wheel event straight to the widget. sendEvent returns after the handler has run, so
// a caller can read the new state on its next line. The delta goes in as the vertical angle; the
// pixel delta stays null. 120 is one notch of an ordinary mouse wheel.
void wheel(QWidget* widget, int delta)
{
    QWheelEvent event(QPointF(10, 10), widget->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

void mouse(QWidget* widget, QEvent::Type type, QPoint pos)
{
    // Qt describes the buttons as they are after the event, so a release reports none held while
    // the press and the move report the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// The whole distance arrives in a single move, so the viewer sees a shift of to minus from: (50,
// 50) to (90, 70) is 40 across and 20 down. Nothing is painted here, which lets the caller look at
// the offset before a paint adjusts it.
void drag(QWidget* widget, QPoint from, QPoint to)
{
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

// A picture wider than high: red in its left tenth, blue elsewhere.
QString writeWideImage()
{
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // 40 of 400 columns are red, so the colour border lies at x = 40 at full size and at x = 20
    // when the picture is halved. The pan test reads the picture's position from that border.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    const QString path = TestEnv::freshDir("images") + "/wide.png";
    image.save(path);
    return path;
}

} // namespace

TEST_F(StyleTest, ContextMenuEntriesRunTheirHandlerAndCloseTheMenu)
{
    ContextMenu menu(nullptr);
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(menu.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(menu.windowFlags() & Qt::NoDropShadowWindowHint);
    EXPECT_EQ(Style::registeredName(&menu), "context_menu");
    EXPECT_EQ(menu.styleSheet(), sheetText("context_menu", 0));

    QStringList chosen;
    const QStringList texts { "任务详情", "下载结果", "删除任务" };
    QList<QPushButton*> buttons;
    for (const QString& text : texts) {
        QWidgetAction* action = menu.appendItem(text);
        auto* button = qobject_cast<QPushButton*>(action->defaultWidget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), text);
        buttons << button;
        // The text is captured by value because the loop variable is gone when the menu runs; the
        // list outlives exec and is shared by reference.
        QObject::connect(action, &QAction::triggered, [&chosen, text] { chosen << text; });
    }
    // exec blocks in its own event loop, so the click has to be queued beforehand. The timer fires
    // once that loop runs, and the wait inside lets the menu and its buttons become visible before
    // they are measured.
    QTimer::singleShot(0, &menu, [&] {
        ASSERT_TRUE(waitFor([&] { return menu.isVisible() && buttons[1]->isVisible(); }));
        EXPECT_GE(buttons[1]->width(), 160);
        EXPECT_EQ(buttons[1]->height(), 36);
        buttons[1]->click();
    });
    // Returns when the clicked entry closes the menu, so getting past this line is part of the
    // check.
    menu.exec(QPoint(200, 200));
    EXPECT_EQ(chosen, QStringList { "下载结果" });
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(StyleTest, SpinnerTurnsFiveDegreesAPaintAndOnlyWithAPicture)
{
    SpinPictureWidget spinner(nullptr);
    spinner.resize(100, 100);
    // A paint without a picture must leave the angle at 0.
    paintedImage(&spinner);
    EXPECT_EQ(spinner.currentAngle(), 0);

    spinner.spinPicture(QPixmap(":/images/logo_tamsel.png"));
    paintedImage(&spinner);
    EXPECT_EQ(spinner.currentAngle(), 5);
    // One paint with the picture is already done, so 71 more make 72, and 72 x 5 = 360 degrees
    // wraps round to 0.
    for (int i = 1; i < 72; ++i)
        paintedImage(&spinner);
    EXPECT_EQ(spinner.currentAngle(), 0);
}

TEST_F(StyleTest, SpinnerRunsWhileShown)
{
    SpinPictureWidget spinner(nullptr);
    spinner.resize(100, 100);
    spinner.spinPicture(QPixmap(":/images/logo_tamsel.png"));
    EXPECT_FALSE(spinner.isSpinning());
    spinner.show();
    // The timer starts through a queued connection, once the event loop runs.
    EXPECT_FALSE(spinner.isSpinning());
    ASSERT_TRUE(waitFor([&] { return spinner.isSpinning(); }));
    // No paint is forced here: the spinner has to reach 15 degrees, three steps, by itself.
    ASSERT_TRUE(waitFor([&] { return spinner.currentAngle() >= 15; }));
    spinner.hide();
    ASSERT_TRUE(waitFor([&] { return !spinner.isSpinning(); }));
    const int stopped = spinner.currentAngle();
    // Keeps the event loop running so that a late tick would have the chance to move the angle.
    QTest::qWait(120);
    EXPECT_EQ(spinner.currentAngle(), stopped);
}

TEST_F(StyleTest, ImageViewerZoomsBetweenOneAndFive)
{
    ImageViewWidget viewer(nullptr);
    // More steps than the range needs, so that the upper limit is what stops the scale.
    for (int i = 0; i < 25; ++i)
        wheel(&viewer, 120);
    EXPECT_DOUBLE_EQ(viewer.currentScale(), 5.0);
    wheel(&viewer, -120);
    // A step down takes off 0.2. That has no exact binary form, hence the tolerance.
    EXPECT_NEAR(viewer.currentScale(), 4.8, 1e-9);
    // From 4.8 it takes 19 steps of 0.2 to reach 1.0; the rest press against the lower limit. A
    // delta of -1 instead of -120 shows that the direction counts and not the amount.
    for (int i = 0; i < 25; ++i)
        wheel(&viewer, -1);
    EXPECT_DOUBLE_EQ(viewer.currentScale(), 1.0);
}

TEST_F(StyleTest, ImageViewerDoubleClickTogglesOneAndTwo)
{
    // A double click on an enlarged picture goes back to 1.0, whatever the enlargement; at 1.0 it
    // goes to 2.0.
    const struct
    {
        int wheelSteps;
        double after;
    } cases[] = { { 5, 1.0 }, { 0, 2.0 }, { 2, 1.0 } };
    for (const auto& c : cases) {
        ImageViewWidget viewer(nullptr);
        for (int i = 0; i < c.wheelSteps; ++i)
            wheel(&viewer, 120);
        QTest::mouseDClick(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_NEAR(viewer.currentScale(), c.after, 1e-9) << c.wheelSteps;
        EXPECT_EQ(viewer.currentOffsetX(), 0);
        EXPECT_EQ(viewer.currentOffsetY(), 0);
    }
}

TEST_F(StyleTest, ImageViewerFitsAndPansWithinTheWidget)
{
    ImageViewWidget viewer(nullptr);
    viewer.resize(200, 100);
    viewer.setImage(writeWideImage());
    ASSERT_FALSE(viewer.currentImage().isNull());

    // At 1.0 the 400 x 100 picture fills the width: 200 x 50, centred.
    QImage image = paintedImage(&viewer);
    // The fit factor is the smaller of 200/400 and 100/100, so 0.5. The picture covers y from 25
    // to 75: y = 10 lies in the transparent band above it, and the red tenth ends at x = 20.
    EXPECT_EQ(image.pixelColor(100, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 50), QColor(Qt::red));

    // Dragging a picture no larger than the widget leaves it in place.
    drag(&viewer, QPoint(50, 50), QPoint(90, 70));
    // The drag stores the raw distance, 90 - 50 = 40, and the next paint takes it back to 0. The
    // offset therefore has to be read once before and once after painting.
    EXPECT_EQ(viewer.currentOffsetX(), 40);
    paintedImage(&viewer);
    EXPECT_EQ(viewer.currentOffsetX(), 0);
    EXPECT_EQ(viewer.currentOffsetY(), 0);

    // At 2.0 (400 x 100, the picture's own size) it pans sideways, but never off the widget's edge.
    QTest::mouseDClick(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    drag(&viewer, QPoint(10, 50), QPoint(190, 90));
    image = paintedImage(&viewer);
    // Centred, the 400 wide picture starts at x = -100, and a free shift by 180 would put its left
    // edge at 80. The offset still reads 180, while red at x = 0 shows the picture drawn from the
    // widget's edge. Its height equals the widget's, so the vertical shift of 40 is dropped.
    EXPECT_EQ(viewer.currentOffsetX(), 180);
    EXPECT_EQ(viewer.currentOffsetY(), 0);
    EXPECT_EQ(image.pixelColor(0, 50), QColor(Qt::red));
    // These two points lie on either side of the border at x = 40, which fixes both the scale and
    // the left edge.
    EXPECT_EQ(image.pixelColor(38, 50), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(42, 50), QColor(Qt::blue));

    // A path that names no file keeps the picture.
    viewer.setImage(TestEnv::sandbox() + "/missing.png");
    EXPECT_EQ(viewer.currentImage().width(), 400);
}
