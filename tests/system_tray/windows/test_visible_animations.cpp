// Animations of pages nobody looks at cost the idle client its CPU: each runs
// only while it can be seen, and a minimised window holds them all still.
#include "factory_3d_widget.h"
#include "spin_picture_widget.h"
#include "test_env.h"
#include "toolbox_widget.h"
#include "wait_animation_widget.h"

#include <gtest/gtest.h>

#include <QHideEvent>
#include <QLabel>
#include <QMovie>
#include <QRadioButton>
#include <QSet>
#include <QShowEvent>
#include <QStackedWidget>
#include <QtTest/qtestspontaneevent.h>

#include <functional>
#include <memory>

namespace {

// Notes whether the hides and shows reach a widget's event filters marked
// spontaneous.
class SpontaneityProbe : public QObject
{
public:
    bool allSpontaneous = true;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
            allSpontaneous = allSpontaneous && event->spontaneous();
        return false;
    }
};

// What the platform sends when it unmaps a window without minimising it
// (another virtual desktop): a spontaneous hide to the window and each of
// its widgets, which all keep isVisible(), and a show when it maps it again.
// QCoreApplication::sendEvent() would clear the spontaneous mark; notify()
// delivers the event as it is, through the event filters, as QTest does with
// the input it simulates.
void sendToAll(QWidget* window, QEvent::Type type)
{
    QList<QWidget*> widgets { window };
    widgets += window->findChildren<QWidget*>();
    SpontaneityProbe probe;
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        QHideEvent hide;
        QShowEvent show;
        QEvent* event = type == QEvent::Hide ? static_cast<QEvent*>(&hide) : &show;
        QSpontaneKeyEvent::setSpontaneous(event);
        widget->installEventFilter(&probe);
        QCoreApplication::instance()->notify(widget, event);
        widget->removeEventFilter(&probe);
    }
    EXPECT_TRUE(probe.allSpontaneous);
}

// Swallows the hide and show events of a window's widgets: the window's
// state changes reach it alone, as on a platform that minimises a window
// without unmapping it.
class NoHideOrShow : public QObject
{
public:
    explicit NoHideOrShow(QWidget* window)
    {
        widgets << window << window->findChildren<QWidget*>();
        for (QWidget* widget : qAsConst(widgets))
            widget->installEventFilter(this);
    }
    ~NoHideOrShow() override
    {
        for (QWidget* widget : qAsConst(widgets))
            widget->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::Hide || event->type() == QEvent::Show;
    }

private:
    QList<QWidget*> widgets;
};

bool movieRuns(QWidget* root, const QString& label)
{
    QMovie* movie = root->findChild<QLabel*>(label)->movie();
    return movie && movie->state() == QMovie::Running;
}

// The toolbox's six tool pages, each with its animation.
QList<bool> toolPagesRunning(QWidget* toolbox)
{
    QList<bool> running;
    for (int i = 0; i < 6; ++i)
        running << movieRuns(toolbox->findChild<QWidget*>(QStringLiteral("page_%1").arg(i)), "labMv");
    return running;
}

QList<bool> onlyPage(int page)
{
    QList<bool> running;
    for (int i = 0; i < 6; ++i)
        running << (page == i);
    return running;
}

TEST(VisibleAnimations, OnlyTheToolPageOnShowAnimates)
{
    ToolboxWidget toolbox(nullptr);
    EXPECT_EQ(toolPagesRunning(&toolbox), onlyPage(-1)) << "nothing runs before the page is shown";
    toolbox.show();
    EXPECT_EQ(toolPagesRunning(&toolbox), onlyPage(0));
    toolbox.findChild<QRadioButton*>("btn3")->click();
    EXPECT_EQ(toolPagesRunning(&toolbox), onlyPage(3));
    toolbox.showMinimized();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return toolPagesRunning(&toolbox) == onlyPage(-1); }));
    toolbox.showNormal();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return toolPagesRunning(&toolbox) == onlyPage(3); }));
    toolbox.hide();
    EXPECT_EQ(toolPagesRunning(&toolbox), onlyPage(-1));
}

// A window holding one animation: it runs while the window is shown and not
// minimised, and goes on from where it stopped.
struct Animated
{
    const char* name;
    std::function<QWidget*()> make;
    std::function<bool(QWidget*)> running;
};

TEST(VisibleAnimations, AnimationsRunOnlyWhileTheirWindowIsSeen)
{
    const Animated cases[] = {
        { "walk-through page", [] { return new Factory3DWidget(nullptr); },
            [](QWidget* w) { return movieRuns(w, "labMv"); } },
        { "spinner",
            [] {
                auto* spinner = new SpinPictureWidget(nullptr);
                spinner->resize(100, 100);
                spinner->spinPicture(QPixmap(":/images/logo_tamsel.png"));
                return spinner;
            },
            [](QWidget* w) { return static_cast<SpinPictureWidget*>(w)->isSpinning(); } },
        { "table cell indicator",
            [] {
                auto* cell = new WaitAnimationWidget(nullptr);
                cell->resize(60, 30);
                cell->start();
                return cell;
            },
            [](QWidget* w) { return static_cast<WaitAnimationWidget*>(w)->isMoving(); } },
    };
    for (const Animated& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window(c.make());
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.running(window.get())) << "hidden at first";
        window->show();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return c.running(window.get()); }));
        window->showMinimized();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !c.running(window.get()); }));
        window->showNormal();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return c.running(window.get()); }));

        // Unmapped, not minimised: only the hide tells.
        sendToAll(window.get(), QEvent::Hide);
        EXPECT_TRUE(window->isVisible() && !window->isMinimized());
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !c.running(window.get()); })) << "unmapped";
        sendToAll(window.get(), QEvent::Show);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return c.running(window.get()); })) << "mapped again";

        // Minimised with no hide: only the window's state tells.
        {
            NoHideOrShow onlyTheState(window.get());
            window->showMinimized();
            EXPECT_TRUE(TestEnv::waitUntil([&] { return !c.running(window.get()); })) << "minimised, no hide";
            window->showNormal();
            EXPECT_TRUE(TestEnv::waitUntil([&] { return c.running(window.get()); })) << "restored, no show";
        }

        window->hide();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !c.running(window.get()); }));
    }
}

} // namespace

namespace {

// The 20-pixel wait indicator is drawn with soft edges (partly covered
// pixels), not as hard pixels of a one-bit transparent animation.
TEST(VisibleAnimations, TheWaitIndicatorIsDrawnSmooth)
{
    WaitAnimationWidget cell(nullptr);
    cell.resize(40, 30);
    cell.setAttribute(Qt::WA_TranslucentBackground);
    cell.start();
    cell.show();
    QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cell.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QSet<int> partial;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha > 0 && alpha < 255)
                partial.insert(alpha);
        }
    EXPECT_GE(partial.size(), 8) << "edge pixels at many coverages";
}

} // namespace
