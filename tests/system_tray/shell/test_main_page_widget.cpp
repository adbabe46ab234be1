// The main page offscreen: new-task badges, menu rows, dragging and the links
// it opens.
#include "adv_widget.h"
#include "main_page_widget.h"
#include "message_dialog.h"
#include "model_convert_widget.h"
#include "service_link.h"
#include "style.h"
#include "test_env.h"
#include "tool_tip.h"
#include "underway_widget.h"
#include "window_mover.h"
#include "x_display.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

std::vector<UnderwayTaskEntry> underwayOf(int size)
{
    return std::vector<UnderwayTaskEntry>(size_t(size));
}

std::map<std::string, TaskEntry> completedOf(int size)
{
    std::map<std::string, TaskEntry> tasks;
    for (int i = 0; i < size; ++i)
        tasks[std::to_string(i)] = TaskEntry();
    return tasks;
}

class MainPageTest : public ::testing::Test
{
protected:
    void SetUp() override { page = std::make_unique<MainPageWidget>(nullptr); }

    QLabel* badge(int row)
    {
        // Both badges share their object name; the first made is row 0's.
        const auto badges = page->findChildren<QLabel*>("labTaskNewCount", Qt::FindDirectChildrenOnly);
        return badges.at(row);
    }
    // "" while hidden.
    QString shown(int row)
    {
        QApplication::processEvents();
        return badge(row)->isHidden() ? QString() : badge(row)->text();
    }
    QListWidget* menu() { return page->findChild<QListWidget*>("listWgtMainMenu"); }

    std::unique_ptr<MainPageWidget> page;
};

TEST_F(MainPageTest, BadgesCountTheGrowthSinceTheRowWasLastOpened)
{
    struct Step
    {
        int size;
        QString badge;
        bool openRow = false; // open the row after this step
    };
    struct Case
    {
        const char* name;
        int row;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "growing", 0, { { 5, "" }, { 7, "2" }, { 9, "4", true }, { 10, "1" } } },
        { "shrinking keeps the count", 0, { { 5, "" }, { 8, "3" }, { 4, "" }, { 5, "4" } } },
        { "completed", 1, { { 3, "" }, { 6, "3", true }, { 6, "" }, { 8, "2" } } },
    };
    for (const Case& c : cases) {
        page = std::make_unique<MainPageWidget>(nullptr);
        page->showWindow();
        // Row 0 is current at start; a row is opened by changing to it.
        menu()->setCurrentRow(3);
        for (const Step& step : c.steps) {
            if (c.row == 0)
                page->setTask(underwayOf(step.size), {});
            else
                page->setTask({}, completedOf(step.size));
            EXPECT_EQ(shown(c.row), step.badge) << c.name << " size " << step.size;
            if (step.openRow) {
                menu()->setCurrentRow(c.row);
                EXPECT_EQ(shown(c.row), "") << c.name;
                menu()->setCurrentRow(3);
            }
        }
    }
}

TEST_F(MainPageTest, UpdatesFromAThreadWithoutEventLoopReachTheWindow)
{
    std::thread poller([this] {
        page->setTask(underwayOf(1), completedOf(1));
        page->setTask(underwayOf(4), completedOf(3));
        UserDetailWidget::UserDetail detail;
        detail.nickName = std::string("张三\0tail", 11);
        detail.balanceText = "12.50";
        page->setUserDetail(detail);
    });
    poller.join();
    EXPECT_EQ(shown(0), "3");
    EXPECT_EQ(shown(1), "2");
    // The byte strings end at their first zero byte.
    EXPECT_EQ(page->findChild<QLabel*>("labUserNickname")->text(), "张三");
    EXPECT_EQ(page->findChild<QLabel*>("labBalance")->text(), "12.50");
}

TEST_F(MainPageTest, RowsAndPagesFollowEachOther)
{
    auto* pages = page->findChild<QStackedWidget*>("stackedWidget");
    ASSERT_EQ(menu()->count(), 6);
    ASSERT_EQ(pages->count(), 6);
    EXPECT_EQ(menu()->currentRow(), 0);
    const char* const buttons[] = { "btn_main_menu_underway", "btn_main_menu_completed", "btn_main_menu_model_convert",
        "btn_main_menu_toolbox", "btn_main_menu_3d_factory", "btn_main_menu_basic_settings" };
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(menu()->itemWidget(menu()->item(row))->objectName(), buttons[row]);
        menu()->setCurrentRow(row);
        EXPECT_EQ(pages->currentIndex(), row);
        EXPECT_TRUE(page->findChild<QAbstractButton*>(buttons[row])->isChecked());
    }
    // A page chosen by code selects its row.
    pages->setCurrentIndex(2);
    EXPECT_EQ(menu()->currentRow(), 2);
    // A click on a row's button opens its page.
    page->findChild<QAbstractButton*>(buttons[4])->click();
    EXPECT_EQ(menu()->currentRow(), 4);
    EXPECT_EQ(pages->currentIndex(), 4);
}

// A conversion started on the model page opens the tasks under way, where
// its rows come.
TEST_F(MainPageTest, AConversionStartedOpensTheTasksUnderWay)
{
    menu()->setCurrentRow(2);
    auto* models = page->findChild<ModelConvertWidget*>();
    emit models->sglNewModelConvert({}, QStringLiteral("2018"));
    EXPECT_EQ(menu()->currentRow(), 0);
    const auto* shown = page->findChild<QStackedWidget*>("stackedWidget")->currentWidget();
    EXPECT_TRUE(shown->isAncestorOf(page->findChild<UnderwayWidget*>()) || shown == page->findChild<UnderwayWidget*>());
}

TEST_F(MainPageTest, TheWindowDragsByItsPlainContainersOnly)
{
    page->showWindow();
    const struct
    {
        const char* name;
        bool drags;
    } areas[] = {
        { "wgtTitle", true },
        { "wgtMainMenu", true },
        { "wgtButtons", true },
        { "btnRecharge", false },
        { "labBalanceTip", false },
        { "qt_scrollarea_viewport", false },
    };
    for (const auto& area : areas) {
        auto* widget = page->findChild<QWidget*>(area.name);
        ASSERT_NE(widget, nullptr) << area.name;
        EXPECT_EQ(WindowMover::isDragArea(page.get(), widget), area.drags) << area.name;
    }

    // Offscreen has no system move: the window follows the pointer by hand.
    QWidget* title = page->findChild<QWidget*>("wgtTitle");
    const QPoint start = page->pos();
    // In the empty stretch right of the notice line.
    const QPoint at = page->findChild<QWidget*>("wgtHorn")->geometry().topRight() + QPoint(20, 10);
    const QPoint global = title->mapToGlobal(at);
    // A press as the platform delivers it, which the application records as held.
    QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent move(
        QEvent::MouseMove, at + QPoint(30, 40), global + QPoint(30, 40), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &move);
    EXPECT_EQ(page->pos(), start + QPoint(30, 40));
    QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, at);

    page->showMaximized();
    EXPECT_FALSE(WindowMover::isDragArea(page.get(), title));
}

// A drag begins once the pointer has moved past the platform's drag distance
// with the button held, never on the press: a tap, or an instant click, then
// a move asks the desktop for no move, which would leave the window following
// the pointer with no button held. Where the desktop cannot move the window,
// it follows the pointer by hand while the button is held. A press on a label
// drags nothing, also after a press on the background whose release went
// elsewhere.
TEST(WindowMoverTest, ADragBeginsWithAMovePastTheDragDistance)
{
    const int distance = QApplication::startDragDistance();
    const QPoint blank(150, 20);
    const QPoint onLabel(40, 110);
    enum Kind { Press, Move, Release };
    struct Step
    {
        Kind kind;
        QPoint at;
    };
    const struct
    {
        const char* name;
        bool desktopMoves;
        std::vector<Step> steps;
        int movesAsked;
        QPoint movedByHand;
        bool releaseMissed = false; // the display server has the button up, the toolkit's events not
    } cases[] = {
        { "a tap, then a move", true, { { Press, blank }, { Release, blank }, { Move, blank + QPoint(30, 40) } }, 0,
            {} },
        { "a move short of the drag distance", true, { { Press, blank }, { Move, blank + QPoint(distance - 1, 0) } }, 0,
            {} },
        { "a drag", true,
            { { Press, blank }, { Move, blank + QPoint(distance - 1, 0) }, { Move, blank + QPoint(distance, 0) } }, 1,
            {} },
        { "a drag the desktop cannot move", false,
            { { Press, blank }, { Move, blank + QPoint(30, 40) }, { Release, blank },
                { Move, blank + QPoint(60, 80) } },
            1, { 30, 40 } },
        { "a press on a label after one whose release went elsewhere", true,
            { { Press, blank }, { Press, onLabel }, { Move, onLabel + QPoint(30, 40) } }, 0, {} },
        { "a tap whose release the toolkit missed", true, { { Press, blank }, { Move, blank + QPoint(30, 40) } }, 0,
            {}, true },
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(300, 200);
        window.move(100, 100);
        auto* label = new QLabel("label", &window);
        label->setGeometry(10, 100, 80, 20);
        window.show();
        int asked = 0;
        new WindowMover(
            &window,
            [&](QWindow*) {
                ++asked;
                return c.desktopMoves;
            },
            [&] { return !c.releaseMissed && (QGuiApplication::mouseButtons() & Qt::LeftButton); });
        const QPoint start = window.pos();
        for (const Step& step : c.steps) {
            QWidget* under = window.childAt(step.at) ? window.childAt(step.at) : &window;
            const QPoint inside = under->mapFrom(&window, step.at);
            if (step.kind == Press) {
                QTest::mousePress(under, Qt::LeftButton, Qt::NoModifier, inside);
            } else if (step.kind == Release) {
                QTest::mouseRelease(under, Qt::LeftButton, Qt::NoModifier, inside);
            } else {
                // The buttons as the platform reports them with the move.
                QMouseEvent move(QEvent::MouseMove, step.at, window.mapToGlobal(step.at), Qt::NoButton,
                    QGuiApplication::mouseButtons(), Qt::NoModifier);
                QApplication::sendEvent(&window, &move);
            }
        }
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, blank);
        EXPECT_EQ(asked, c.movesAsked) << c.name;
        EXPECT_EQ(window.pos(), start + c.movedByHand) << c.name;
    }
}

// On X the drag asks the display server whether the button is held, as the
// toolkit's own count may have missed the release: a press and a move that
// the toolkit has as a drag ask the desktop for no move while the server has
// no button held, and for one while it has the left button held. Run in a
// probe under a display of the test's own.
TEST(WindowMoverTest, OnXTheServersButtonDecidesADrag)
{
    const XDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display.name);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    const struct
    {
        const char* name;
        bool held; // by the server, through xdotool
        QByteArray answer; // the platform, and the moves asked of the desktop
    } cases[] = {
        { "no button held", false, "xcb 0\n" },
        { "the left button held", true, "xcb 1\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.held && xdotool.isEmpty())
            GTEST_SKIP() << "holding a button needs xdotool";
        // The server lets the button go with xdotool's connection, so xdotool
        // stays until its input ends, then lets go itself.
        QProcess holder;
        if (c.held) {
            holder.setProcessEnvironment(environment);
            holder.start(xdotool,
                { "mousedown", "1", "exec", "--sync", "--args", "3", "sh", "-c", "echo held; exec cat", "mouseup",
                    "1" });
            ASSERT_TRUE(TestEnv::waitUntil([&] {
                holder.waitForReadyRead(100);
                return holder.canReadLine() || holder.state() == QProcess::NotRunning;
            }));
            ASSERT_EQ(holder.readLine(), "held\n") << holder.readAllStandardError().toStdString();
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(VTL_TEST_BIN_DIR "/drag_probe", QStringList());
        EXPECT_TRUE(probe.waitForFinished(120000));
        EXPECT_EQ(probe.readAllStandardOutput().toStdString(), c.answer.toStdString())
            << probe.readAllStandardError().toStdString();
        holder.closeWriteChannel();
        holder.waitForFinished(60000);
    }
}

TEST_F(MainPageTest, PopUpsOpenCentredUnderTheirButtons)
{
    page->showWindow();
    page->move(140, 60);
    for (const char* name : { "btnSkin", "btnCustomer" }) {
        auto* button = page->findChild<QToolButton*>(name);
        button->click();
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != page.get() && top->isVisible() && top->parentWidget() == page.get())
                    popup = top;
        }
        ASSERT_NE(popup, nullptr) << name;
        const QPoint below = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
        EXPECT_EQ(popup->x() + popup->width() / 2, below.x()) << name;
        EXPECT_EQ(popup->y(), below.y()) << name;
        popup->hide();
    }
}

// A title-bar button whose pop-up has closed, the pointer gone elsewhere,
// looks as it did before the pointer came: while the pop-up was open it took
// the pointer, so the button heard no Leave of its own. Closed by a click
// elsewhere, or by a button of its own.
TEST_F(MainPageTest, ATitleButtonLooksNormalAgainOnceItsPopUpCloses)
{
    page->showWindow();
    page->move(140, 60);
    // Within the page, clear of the title bar and of the pop-ups.
    const QPoint away = page->mapToGlobal(QPoint(page->width() / 2, page->height() - 20));
    const auto clickAway = [away](QWidget* popup) {
        QTest::mouseMove(popup, popup->mapFromGlobal(away));
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(away));
    };
    const auto copyNumber = [](QWidget* popup) {
        auto* copy = popup->findChild<QToolButton*>("btnCopyQQ");
        QTest::mouseMove(copy, copy->rect().center());
        QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    };
    const struct
    {
        const char* button;
        std::function<void(QWidget*)> close;
    } cases[] = {
        { "btnCustomer", clickAway },
        { "btnCustomer", copyNumber },
        { "btnSkin", clickAway },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = page->findChild<QToolButton*>(c.button);
        ASSERT_NE(button, nullptr);
        QTest::mouseMove(page.get(), page->mapFromGlobal(away));
        ASSERT_TRUE(QTest::qWaitFor([button] { return !button->underMouse(); }));
        const QImage normal = button->grab().toImage();

        const QPoint on = button->rect().center();
        QTest::mouseMove(button, on);
        ASSERT_TRUE(QTest::qWaitFor([button] { return button->underMouse(); }));
        ASSERT_NE(button->grab().toImage(), normal) << "the hover shows";
        QTest::mouseClick(button, Qt::LeftButton, {}, on);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        // The pointer passes over the pop-up, which takes it.
        QTest::mouseMove(popup, popup->rect().center());

        c.close(popup);
        ASSERT_TRUE(QTest::qWaitFor([popup] { return !popup->isVisible(); }));
        QTest::mouseMove(page.get(), page->mapFromGlobal(away) + QPoint(5, 0));
        EXPECT_FALSE(button->underMouse());
        EXPECT_FALSE(button->isDown());
        EXPECT_TRUE(button->grab().toImage() == normal) << "the button looks as before the pointer came";

        QTest::mouseMove(button, on);
        EXPECT_TRUE(QTest::qWaitFor([button] { return button->underMouse(); })) << "and shows the pointer again";
    }
}

TEST_F(MainPageTest, RoundButtonsShowTheClientsToolTip)
{
    page->showWindow();
    const struct
    {
        const char* button;
        QString tip;
    } cases[] = { { "btnSkin", "一键换肤" }, { "btnManual", "用户须知" }, { "btnCustomer", "在线客服" },
        { "btnActivity", "优惠活动" }, { "btnLuckyDraw", "幸运抽奖" } };
    for (const auto& c : cases) {
        auto* button = page->findChild<QToolButton*>(c.button);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button, &help);
        ASSERT_NE(ToolTip::instance(), nullptr);
        EXPECT_TRUE(ToolTip::instance()->isVisible()) << c.button;
        EXPECT_EQ(ToolTip::instance()->currentText(), c.tip);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        EXPECT_FALSE(ToolTip::instance()->isVisible()) << c.button;
    }
}

// The colour painted at `at` of `widget`, as the widget paints itself.
QColor paintedAt(QWidget* widget, const QPoint& at)
{
    return widget->grab().toImage().pixelColor(at);
}

TEST_F(MainPageTest, TheLuckyDrawBadgeAndTheFreshGlowArePaintedByHand)
{
    page->showWindow();
    auto* buttons = page->findChild<QWidget*>("wgtButtons");
    auto* luckyDraw = page->findChild<QWidget*>("btnLuckyDraw");
    // Inside the badge's circle, left of and below the button's top-right corner.
    const QPoint badge = luckyDraw->mapTo(buttons, QPoint(luckyDraw->width(), 0)) + QPoint(-4, 3);
    EXPECT_NE(paintedAt(buttons, badge).name(), "#fd727a");
    page->luckyDrawRemaining = 2;
    EXPECT_EQ(paintedAt(buttons, badge).name(), "#fd727a");

    // Above the selected row, at the right edge and 6 pixels further in: the
    // glow (3 pixels wide) brightens only the first.
    auto* panel = page->findChild<QWidget*>("wgtMainMenu");
    menu()->setCurrentRow(3);
    const QRect item = menu()->visualItemRect(menu()->item(3));
    const QPoint edge = menu()->pos() + QPoint(item.width() - 2, item.center().y() - 40);
    const auto glow = [&] {
        const QImage image = panel->grab().toImage();
        return image.pixelColor(edge).lightness() - image.pixelColor(edge - QPoint(6, 0)).lightness();
    };
    Style::refreshSkin(params::Skin_Default);
    EXPECT_LT(glow(), 10);
    Style::refreshSkin(params::Skin_Fresh);
    EXPECT_GT(glow(), 30);
    Style::refreshSkin(params::Skin_Default);
}

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// The carousel's close button deletes it; advert lists and show requests
// that come later reach nothing.
TEST_F(MainPageTest, AdvertsAfterTheCarouselClosedReachNothing)
{
    QPointer<AdvWidget> carousel = page->findChild<AdvWidget*>();
    ASSERT_NE(carousel, nullptr);
    carousel->findChild<QToolButton*>("btnClose")->click();
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return carousel.isNull();
    }));
    page->setAdvMsg({ { "http://127.0.0.1:9/adverts/a.png", "" } });
    QMetaObject::invokeMethod(page.get(), "slotShowAdvWidget");
    QCoreApplication::processEvents();
    EXPECT_EQ(page->findChild<AdvWidget*>(), nullptr);
}

// The carousel is modal: laid over an open dialog it would take the input
// that dialog waits for, and the dialog could not be answered. It comes once
// every open dialog has closed, one opened over another included.
TEST_F(MainPageTest, TheCarouselWaitsForOpenDialogsToClose)
{
    page->show();
    QPointer<AdvWidget> carousel = page->findChild<AdvWidget*>();
    ASSERT_NE(carousel, nullptr);
    QStringList seen; // the modal window on top at each step
    const auto onTop = [&](const char* step) {
        QCoreApplication::processEvents();
        QWidget* modal = QApplication::activeModalWidget();
        seen << QString("%1: %2%3").arg(step, modal ? modal->metaObject()->className() : "none",
                    carousel->isVisible() ? " + carousel" : "");
    };
    QTimer::singleShot(0, [&] {
        auto* outer = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QMetaObject::invokeMethod(page.get(), "slotShowAdvWidget");
        onTop("request");
        QTimer::singleShot(0, [&] {
            auto* inner = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // A second request while it waits changes nothing.
            QMetaObject::invokeMethod(page.get(), "slotShowAdvWidget");
            onTop("second request");
            if (inner)
                inner->accept();
        });
        MessageDialog::info("inner", "over the first", page.get());
        onTop("inner closed");
        if (outer)
            outer->accept();
    });
    MessageDialog::warning("outer", "open when the request comes", page.get());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return carousel->isVisible(); }));
    onTop("outer closed");
    EXPECT_EQ(seen.join(" | ").toStdString(),
        "request: MessageDialog | second request: MessageDialog | inner closed: MessageDialog"
        " | outer closed: AdvWidget + carousel");
    carousel->close();
}

TEST(ServiceLink, OnlyWebPagesReachTheBrowser)
{
    UrlCatcher catcher;
    for (const char* scheme : { "http", "https", "file", "javascript", "ftp" })
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    const struct
    {
        QString url;
        bool opens;
    } cases[] = {
        { "http://example.test/member?uid=1&token=t", true },
        { "HTTPS://example.test/", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.test/x", false },
        { "", false },
        { "http://", false },
    };
    for (const auto& c : cases) {
        catcher.opened.clear();
        EXPECT_EQ(ServiceLink::open(c.url, &catcher), c.opens) << c.url.toStdString();
        EXPECT_EQ(catcher.opened.size(), c.opens ? 1 : 0) << c.url.toStdString();
    }
    for (const char* scheme : { "http", "https", "file", "javascript", "ftp" })
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace

#include "test_main_page_widget.moc"
