// The main page as a user's window, in each skin: the size it reopens at, the
// views embedded in it looking as they do on their own, the file dialogs of
// its pages, and a press that outlives a modal dialog.
#include "basic_settings_widget.h"
#include "completed_widget.h"
#include "compositing.h"
#include "elided_label.h"
#include "factory_3d_widget.h"
#include "horn_widget.h"
#include "main_page_widget.h"
#include "model_convert_widget.h"
#include "protocol.pb.h"
#include "style.h"
#include "table_widget.h"
#include "task_detail_widget.h"
#include "test_env.h"
#include "toolbox_widget.h"
#include "underway_widget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const params::Skin kSkins[] = { params::Skin_Default, params::Skin_Dark, params::Skin_Fresh };

class MainPageWindowTest : public ::testing::TestWithParam<params::Skin>
{
protected:
    void SetUp() override { Style::refreshSkin(GetParam()); }
    void TearDown() override { Style::refreshSkin(params::Skin_Default); }
};

// Lets each level of the layouts take in the change of the one below at its
// own pass of the event loop.
void settle()
{
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();
}

// Whether all of `widget` is in view in `window`: no ancestor, a scroll
// area's viewport included, cuts any of it off.
bool shownWhole(const QWidget* widget, const QWidget* window)
{
    if (widget == nullptr || !widget->isVisibleTo(window))
        return false;
    QRect rect = widget->rect();
    for (const QWidget* at = widget; at != window; at = at->parentWidget())
        rect = rect.translated(at->pos()) & at->parentWidget()->rect();
    return rect.size() == widget->size();
}

// The widths of the title row's parts and of what they would take, for a
// failure's message.
std::string titleRow(const QWidget& page)
{
    std::string widths;
    for (const auto* part : page.findChild<QWidget*>("wgtTitle")->findChildren<QWidget*>()) {
        if (part->isVisible() && !part->objectName().isEmpty() && !part->objectName().startsWith("qt_"))
            widths += testing::PrintToString(part->objectName().toStdString()) + " " + std::to_string(part->width())
                + " of " + std::to_string(part->sizeHint().width()) + "; ";
    }
    return widths;
}

// The scroll area that scrolls `page`.
QScrollArea* scrollerOf(QWidget* page)
{
    for (QWidget* at = page->parentWidget(); at != nullptr; at = at->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(at))
            return area;
    }
    return nullptr;
}

// Runs `look` on the first modal dialog that opens while `open` runs, then
// cancels the dialog.
void onModalDialog(const std::function<void()>& open, const std::function<void(QDialog*)>& look)
{
    QTimer poll;
    bool seen = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (seen || dialog == nullptr || !dialog->isVisible())
            return;
        seen = true;
        look(dialog);
        dialog->reject();
    });
    poll.start(5);
    open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return seen; }));
}

TEST_P(MainPageWindowTest, ReopensAtItsOwnSizeAndItsLayoutFitsIt)
{
    MainPageWidget page(nullptr);
    for (QWidget* child : page.findChildren<QWidget*>())
        child->ensurePolished();
    const QSize needed = page.minimumSizeHint();
    EXPECT_LE(needed.width(), 1350);
    EXPECT_LE(needed.height(), 800);

    page.showWindow();
    EXPECT_EQ(page.size(), QSize(1350, 800));
    // Closed with × (hidden to the tray) and opened again from the tray.
    page.close();
    page.showWindow();
    EXPECT_FALSE(page.isMaximized());
    EXPECT_EQ(page.size(), QSize(1350, 800));
}

// Text from outside (a model file's name, a scene, a camera, a task's id and
// amounts, a nickname, a notice, a balance) at its longest keeps to its place:
// the window stays at its own width, and × and the tray icon still reopen it
// at 1350 x 800.
TEST_P(MainPageWindowTest, NoOutsideTextWidensTheWindow)
{
    const QString longText = QStringLiteral("客厅_最终版_灯光调整_相机全部_第二十七次修改_") + QString(200, 'w');
    const std::string longName = (longText + ".max").toStdString();
    TaskEntry task;
    task.taskId = task.taskName = task.camera = task.resolution = task.savedDir = longName;
    task.vipDiscountDesc = task.ticketInfo = longName;
    task.state = 17;
    task.renderType = 1;
    task.receivable = task.costs = task.realCost = task.discountAmount = -FLT_MAX;
    task.fileSize = INT64_MAX;
    UnderwayTaskEntry row;
    row.kind = 1;
    row.task = task;
    TaskEntry conversion = task;
    conversion.renderType = 3;

    const struct
    {
        const char* place;
        int menuRow;
        std::function<void(MainPageWidget&)> fill;
    } cases[] = {
        { "model files", 2,
            [&](MainPageWidget& page) {
                page.findChild<ModelConvertWidget*>()->addModelFile({ "/models/" + longText + ".max" });
            } },
        { "scene and camera names under way", 0,
            [&](MainPageWidget& page) {
                page.setTask({ row, UnderwayTaskEntry { 1, false, {}, conversion } }, {});
            } },
        { "scene and camera names completed", 1,
            [&](MainPageWidget& page) {
                page.setTask({}, { { "a", task }, { "b", conversion } });
            } },
        { "task details", 0,
            [&](MainPageWidget& page) {
                // The row's 任务详情 opens the detail view of the task.
                page.setTask({ row }, {});
                QToolButton* details = nullptr;
                ASSERT_TRUE(TestEnv::waitUntil([&] {
                    for (auto* button : page.findChildren<QToolButton*>("btnDetail")) {
                        if (button->isVisible())
                            details = button;
                    }
                    return details != nullptr;
                }));
                details->click();
                ASSERT_TRUE(TestEnv::waitUntil([&] {
                    const auto views = page.findChildren<TaskDetailWidget*>();
                    return std::any_of(views.begin(), views.end(), [](QWidget* view) { return view->isVisible(); });
                }));
            } },
        { "nickname and balance", 0,
            [&](MainPageWidget& page) {
                UserDetailWidget::UserDetail detail;
                detail.nickName = longName;
                // The longest a float balance reads with two decimals.
                detail.balanceText = "-340282346638528859811704183484516925440.00";
                page.setUserDetail(detail);
            } },
        { "notices", 0,
            [&](MainPageWidget& page) {
                HornWidget::setPace(0, 60000);
                page.setHornMsg({ { longText, QString() } });
            } },
    };
    // The long text shows on a visible label or button of the page.
    const auto shown = [&](MainPageWidget& page) {
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            if (widget->isVisible() && text.contains(longText.left(20)))
                return true;
        }
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        MainPageWidget page(nullptr);
        page.showWindow();
        page.findChild<QListWidget*>("listWgtMainMenu")->setCurrentRow(c.menuRow);
        c.fill(page);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return shown(page); }));
        // Each level of the layouts takes in the change of the one below at
        // its own pass of the event loop.
        for (int i = 0; i < 100; ++i)
            QApplication::processEvents();
        EXPECT_EQ(page.size(), QSize(1350, 800));
        EXPECT_LE(page.minimumSizeHint().width(), 1350);
        page.close();
        page.showWindow();
        QApplication::processEvents();
        EXPECT_FALSE(page.isMaximized());
        EXPECT_EQ(page.size(), QSize(1350, 800));
    }
}

// The pager and "more" buttons of the detail views inside the main window look
// as in a detail view of their own: no rule of the detail view's sheet reaches
// them through the main window's containers of the same names.
TEST_P(MainPageWindowTest, DetailViewButtonsLookAsOnTheirOwn)
{
    MainPageWidget page(nullptr);
    page.showWindow();
    TaskDetailWidget alone(nullptr);
    alone.resize(1027, 608);
    const auto details = page.findChildren<TaskDetailWidget*>();
    ASSERT_EQ(details.size(), 2) << "the under-way and the completed view";
    for (const char* name : { "btnPageFirst", "btnPageLast", "btnPageNext", "btnPageFinally", "btnMore" }) {
        auto* reference = alone.findChild<QToolButton*>(name);
        ASSERT_NE(reference, nullptr) << name;
        const QImage expected = reference->grab().toImage();
        for (TaskDetailWidget* detail : details) {
            auto* button = detail->findChild<QToolButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->size(), reference->size()) << name;
            EXPECT_TRUE(button->grab().toImage() == expected) << name << " draws otherwise inside the main window";
        }
    }
}

// The folder choice of the settings page opens a file dialog with an opaque
// list of entries, not one made transparent by the pages' sheets.
TEST_P(MainPageWindowTest, FileDialogOfAPageIsOpaque)
{
    MainPageWidget page(nullptr);
    page.showWindow();
    auto* settings = page.findChild<BasicSettingsWidget*>();
    ASSERT_NE(settings, nullptr);
    onModalDialog([&] { settings->findChild<QToolButton*>("btnSelectPath")->click(); },
        [](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            // The entries, in the list or in the detail view, once laid out at the dialog's size.
            QAbstractItemView* list = nullptr;
            ASSERT_TRUE(TestEnv::waitUntil([&] {
                for (auto* view : files->findChildren<QAbstractItemView*>()) {
                    const bool entries = view->objectName() == "listView" || view->objectName() == "treeView";
                    if (entries && view->isVisible()
                        && files->rect().contains(QRect(view->mapTo(files, QPoint()), view->size())))
                        list = view;
                }
                return list != nullptr;
            }));
            const QImage shot = files->grab().toImage();
            const QPoint inside = list->mapTo(files, list->rect().center());
            const QColor seen = shot.pixelColor(inside);
            EXPECT_EQ(seen.alpha(), 255);
            EXPECT_EQ(seen, list->palette().color(QPalette::Base));
            EXPECT_NE(list->palette().color(QPalette::Text), list->palette().color(QPalette::Base));
        });
}

// Maximised, the window is given the area that the desktop's panels leave on
// its screen. On any screen of at least 1024 x 600 it fits that area in its
// fullest state (the arrears button, a long nickname, a long notice, a model
// file chosen): the title bar's buttons and the bottom line lie inside it, and
// a page larger than the room left keeps its size and scrolls. The normal
// window keeps 1350 x 800, its pages whole without scrolling.
TEST_P(MainPageWindowTest, MaximisedFitsTheFreeAreaOfASmallScreen)
{
    MainPageWidget page(nullptr);
    page.showWindow();
    settle();
    EXPECT_EQ(page.findChild<QWidget*>("wgtHorn")->width(), 300);

    page.findChild<ModelConvertWidget*>()->addModelFile({ "/models/scene.max" });
    page.setMayArrears(true);
    UserDetailWidget::UserDetail detail;
    detail.nickName = "客厅的主人_nickname_of_some_length";
    detail.balanceText = "-1234567.50";
    page.setUserDetail(detail);
    HornWidget::setPace(0, 60000);
    page.setHornMsg({ { QStringLiteral("春节期间渲染八折，") + QString(100, 'w'), QString() } });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page.findChild<QWidget*>("btnMayArrears")->isVisible(); }));
    settle();

    // Inside the window and not squeezed below its own minimum.
    const auto whole = [&](const char* name) {
        auto* widget = page.findChild<QWidget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        if (widget == nullptr)
            return;
        const QRect rect(widget->mapTo(&page, QPoint()), widget->size());
        EXPECT_TRUE(page.rect().contains(rect)) << name << " lies outside the window";
        // The least a layout gives it: its own minimum, else its hint, within its maximum.
        const QSize hint = widget->minimumSizeHint();
        const QSize least = QSize(widget->minimumWidth() > 0 ? widget->minimumWidth() : hint.width(),
            widget->minimumHeight() > 0 ? widget->minimumHeight() : hint.height())
                                .boundedTo(widget->maximumSize());
        EXPECT_GE(widget->width(), least.width()) << name;
        EXPECT_GE(widget->height(), least.height()) << name;
    };
    const char* const parts[] = { "listWgtMainMenu", "btnJumpplm", "btnVipLevel", "btnUserDetail", "btnMayArrears",
        "btnRecharge", "btnLuckyDraw", "btnSkin", "btnMinSize", "btnMaxSize", "btnClose", "labBalanceTip" };

    // Screens of 1024 x 600 and 1366 x 768 less a panel of 32 or 40 pixels.
    const QSize areas[] = { { 1024, 568 }, { 1024, 560 }, { 1280, 680 }, { 1366, 736 } };
    const QPair<int, QWidget*> rows[] = { { 2, page.findChild<ModelConvertWidget*>() },
        { 0, page.findChild<UnderwayWidget*>() }, { 5, page.findChild<BasicSettingsWidget*>() } };
    for (const auto& row : rows) {
        page.findChild<QListWidget*>("listWgtMainMenu")->setCurrentRow(row.first);
        QWidget* shown = row.second;
        QScrollArea* scroller = scrollerOf(shown);
        ASSERT_NE(scroller, nullptr) << "the page does not scroll";
        for (const QSize& area : areas) {
            SCOPED_TRACE(testing::Message() << "page " << row.first << ", " << area.width() << " x " << area.height());
            page.resize(area);
            settle();
            EXPECT_EQ(page.size(), area) << "the window is " << page.width() << " x " << page.height();
            for (const char* name : parts)
                whole(name);
            EXPECT_GE(shown->width(), shown->minimumSizeHint().width());
            EXPECT_GE(shown->height(), shown->minimumSizeHint().height());
            const bool scrolls
                = scroller->verticalScrollBar()->maximum() > 0 || scroller->horizontalScrollBar()->maximum() > 0;
            EXPECT_EQ(scrolls, shown->size() != scroller->viewport()->size());
        }
        page.resize(1350, 800);
        settle();
        EXPECT_EQ(page.size(), QSize(1350, 800));
        EXPECT_EQ(shown->size(), scroller->viewport()->size());
        EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0);
    }
}

// At the window's own size the title row has room for all of it at the sizes
// it was drawn for: the notice line keeps its 300 pixels and a nickname that
// fits in its 70 shows whole, with the arrears button and without, beside a
// balance as wide as its 70 pixels. Only a smaller window takes room from
// them.
TEST_P(MainPageWindowTest, TitleRowKeepsItsSizesAtTheWindowsOwnSize)
{
    const std::string longName = "客厅的主人_nickname_of_some_length";
    // Wider than the balance's 70 pixels.
    const std::string largest = "88888888.88";
    const struct
    {
        std::string nickName;
        bool arrears;
        std::string balance;
    } cases[] = {
        { "测试用户", false, largest },
        { "测试用户", true, largest },
        { longName, false, largest },
        { "设计师小王", true, "-1288.50" },
        { "设计师小王", true, largest },
        { longName, true, "-1288.50" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nickName << (c.arrears ? ", arrears, " : ", ") << c.balance);
        MainPageWidget page(nullptr);
        page.showWindow();
        page.setMayArrears(c.arrears);
        UserDetailWidget::UserDetail detail;
        detail.nickName = c.nickName;
        detail.balanceText = c.balance;
        page.setUserDetail(detail);
        settle();
        ASSERT_EQ(page.size(), QSize(1350, 800));
        auto* nickName = page.findChild<ElidedLabel*>("labUserNickname");
        ASSERT_EQ(nickName->text(), QString::fromStdString(c.nickName));
        EXPECT_EQ(page.findChild<QWidget*>("btnMayArrears")->isVisible(), c.arrears);
        EXPECT_EQ(page.findChild<QWidget*>("wgtHorn")->width(), 300) << titleRow(page);
        if (nickName->fontMetrics().horizontalAdvance(nickName->text()) <= 70)
            EXPECT_EQ(nickName->shownText(), nickName->text()) << titleRow(page);
        else
            EXPECT_EQ(nickName->width(), 70) << titleRow(page);
    }
}

// Maximised on a screen of 1366 x 768 less a panel, each page scrolls on its
// own and shows from its top: a model file chosen on 模型转换 makes no other
// page scroll, and 基本设置 and 渲染中 show their top strips whole.
TEST_P(MainPageWindowTest, NoPageInheritsAnothersScroll)
{
    MainPageWidget page(nullptr);
    page.showWindow();
    page.resize(1366, 736);
    auto* menu = page.findChild<QListWidget*>("listWgtMainMenu");
    menu->setCurrentRow(2);
    auto* models = page.findChild<ModelConvertWidget*>();
    models->addModelFile({ "/models/scene.max" });
    settle();
    // Down to its foot, as a user does to reach the page's start button.
    if (QScrollArea* area = scrollerOf(models))
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());

    menu->setCurrentRow(5);
    settle();
    auto* settings = page.findChild<BasicSettingsWidget*>();
    for (const char* strip : { "wgtSettingsTitle", "wgtLogo" })
        EXPECT_TRUE(shownWhole(settings->findChild<QWidget*>(strip), &page)) << strip << " of 基本设置";

    menu->setCurrentRow(0);
    settle();
    auto* underway = page.findChild<UnderwayWidget*>();
    for (const char* control : { "lineEditSearch", "btnSendEmail", "btnShowList", "btnShowTable" })
        EXPECT_TRUE(shownWhole(underway->findChild<QWidget*>(control), &page)) << control << " of 渲染中";
}

// A page larger than the room (the detail view maximised on a screen of
// 1024 x 600) scrolls; scrolled to its far corner and left, it shows from its
// top-left when it is opened again. At the window's own size no page
// scrolls, in its fullest state.
TEST_P(MainPageWindowTest, APageShowsFromItsTopLeftEachTimeItIsShown)
{
    MainPageWidget page(nullptr);
    page.showWindow();
    auto* menu = page.findChild<QListWidget*>("listWgtMainMenu");
    auto* underway = page.findChild<UnderwayWidget*>();
    TaskEntry task;
    task.taskId = "20261214000100123456";
    task.taskName = "客厅.max";
    task.camera = "Cam01";
    task.state = 17;
    task.renderType = 1;
    page.setTask({ UnderwayTaskEntry { 1, false, {}, task } }, {});
    page.findChild<ModelConvertWidget*>()->addModelFile({ "/models/scene.max" });
    page.setMayArrears(true);
    QToolButton* details = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        details = underway->findChild<QToolButton*>("btnDetail");
        return details != nullptr && details->isVisible();
    }));
    details->click();
    page.resize(1024, 568);
    settle();
    QScrollArea* area = scrollerOf(underway);
    ASSERT_NE(area, nullptr) << "the page does not scroll";
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "the detail view is wider than the room";
    ASSERT_GT(down->maximum(), 0) << "the detail view is higher than the room";
    across->setValue(across->maximum());
    down->setValue(down->maximum());

    menu->setCurrentRow(5);
    settle();
    auto* settings = page.findChild<BasicSettingsWidget*>();
    EXPECT_TRUE(shownWhole(settings->findChild<QWidget*>("wgtSettingsTitle"), &page));
    menu->setCurrentRow(0);
    settle();
    EXPECT_EQ(across->value(), 0);
    EXPECT_EQ(down->value(), 0);
    EXPECT_EQ(underway->mapTo(area->viewport(), QPoint()), QPoint());

    page.resize(1350, 800);
    QWidget* const pages[] = { underway, page.findChild<CompletedWidget*>(), page.findChild<ModelConvertWidget*>(),
        page.findChild<ToolboxWidget*>(), page.findChild<Factory3DWidget*>(), settings };
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(testing::Message() << "page " << row);
        menu->setCurrentRow(row);
        settle();
        QScrollArea* scroller = scrollerOf(pages[row]);
        ASSERT_NE(scroller, nullptr);
        EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0);
    }
}

// On a screen of 1024 x 600 a task page is larger than the room. Scrolled
// down and right in its list, a row's 任务详情 opens the detail view from its
// top-left, with the task's title, the search box and 返回任务列表 in sight;
// 返回任务列表 shows the list from its top-left again, its title bar's
// buttons in sight, and so do the table and the list chosen with those
// buttons. The rows' action areas turning with a new snapshot, and the window
// restored from the task bar, leave the page where it was scrolled.
TEST_P(MainPageWindowTest, AViewShownInsideAPageShowsFromItsTopLeft)
{
    // Twelve tasks rendering and finished, or all of them queued and failed.
    const auto snapshot = [](MainPageWidget& page, bool rendering) {
        std::vector<UnderwayTaskEntry> underway;
        std::map<std::string, TaskEntry> completed;
        for (int i = 0; i < 12; ++i) {
            TaskEntry task;
            task.taskId = "202612140001001234" + std::to_string(10 + i);
            task.taskName = "客厅_" + std::to_string(i) + ".max";
            task.camera = "Cam01";
            task.renderType = 1;
            task.state = rendering ? protocol::TaskState_Rendering : protocol::TaskState_Queued;
            underway.push_back(UnderwayTaskEntry { 1, false, {}, task });
            task.state = rendering ? protocol::TaskState_ResultUploadSucceed : protocol::TaskState_RenderFailed;
            completed[task.taskId] = task;
        }
        page.setTask(underway, completed);
    };
    const struct
    {
        const char* page;
        int menuRow;
        std::function<QWidget*(MainPageWidget&)> view;
    } cases[] = {
        { "已完成", 1, [](MainPageWidget& page) -> QWidget* { return page.findChild<CompletedWidget*>(); } },
        { "渲染中", 0, [](MainPageWidget& page) -> QWidget* { return page.findChild<UnderwayWidget*>(); } },
    };
    // The window's size on the screen, with a panel of 32 pixels and without.
    const QSize sizes[] = { { 1024, 600 }, { 1024, 568 } };
    for (const auto& c : cases) {
        for (const QSize& size : sizes) {
            SCOPED_TRACE(testing::Message() << c.page << ", " << size.width() << " x " << size.height());
            MainPageWidget page(nullptr);
            page.showWindow();
            snapshot(page, true);
            page.findChild<QListWidget*>("listWgtMainMenu")->setCurrentRow(c.menuRow);
            page.resize(size);
            QWidget* view = c.view(page);
            auto* detail = view->findChild<TaskDetailWidget*>();
            ASSERT_NE(detail, nullptr);
            QScrollArea* area = scrollerOf(view);
            ASSERT_NE(area, nullptr) << "the page does not scroll";
            QScrollBar* across = area->horizontalScrollBar();
            QScrollBar* down = area->verticalScrollBar();
            const auto rowsShown = [&] {
                const auto buttons = view->findChildren<QToolButton*>("btnDetail");
                return std::count_if(buttons.begin(), buttons.end(), [](QWidget* b) { return b->isVisible(); }) > 1;
            };
            ASSERT_TRUE(TestEnv::waitUntil(rowsShown));
            settle();
            ASSERT_GT(across->maximum(), 0) << "the list is wider than the room";
            ASSERT_GT(down->maximum(), 0) << "the list is higher than the room";
            across->setValue(across->maximum());
            down->setValue(down->maximum());
            const QPoint listScrolled(across->value(), down->value());

            // Preview to the wait animation, download button to nothing.
            QList<QStackedWidget*> actionAreas = view->findChildren<QStackedWidget*>("stackedWidget");
            actionAreas.removeAll(view->findChild<QStackedWidget*>("stackedWidget", Qt::FindDirectChildrenOnly));
            ASSERT_FALSE(actionAreas.isEmpty());
            const int before = actionAreas.first()->currentIndex();
            snapshot(page, false);
            ASSERT_TRUE(TestEnv::waitUntil([&] { return actionAreas.first()->currentIndex() != before; }));
            settle();
            EXPECT_EQ(QPoint(across->value(), down->value()), listScrolled) << "a row's action area moved the list";

            // The 任务详情 of a row in sight, as a user clicks it.
            QToolButton* details = nullptr;
            for (auto* button : view->findChildren<QToolButton*>("btnDetail")) {
                if (details == nullptr && shownWhole(button, &page))
                    details = button;
            }
            ASSERT_NE(details, nullptr) << "no row's 任务详情 in sight";
            QTest::mouseClick(details, Qt::LeftButton);
            ASSERT_TRUE(TestEnv::waitUntil([&] { return detail->isVisible(); }));
            settle();
            EXPECT_EQ(across->value(), 0);
            EXPECT_EQ(down->value(), 0);
            EXPECT_EQ(view->mapTo(area->viewport(), QPoint()), QPoint());
            for (QWidget* part : { static_cast<QWidget*>(detail->findChild<QLabel*>("labCgFileName")),
                     view->findChild<QWidget*>("lineEditSearch"), view->findChild<QWidget*>("btnBack") }) {
                ASSERT_NE(part, nullptr);
                EXPECT_TRUE(shownWhole(part, &page)) << part->objectName().toStdString() << " is out of sight";
            }

            // Minimised and restored from the task bar: the detail view stays
            // where it was scrolled.
            down->setValue(down->maximum());
            across->setValue(across->maximum());
            const QPoint scrolled(across->value(), down->value());
            ASSERT_NE(scrolled, QPoint()) << "the detail view fits the room";
            // The platform's hide and show reach the page's area (it stays
            // visible all along; only its mapped mark follows them).
            page.showMinimized();
            ASSERT_TRUE(TestEnv::waitUntil([&] { return !area->testAttribute(Qt::WA_Mapped); }));
            page.showNormal();
            ASSERT_TRUE(TestEnv::waitUntil([&] { return area->testAttribute(Qt::WA_Mapped); }));
            settle();
            EXPECT_EQ(page.size(), size);
            EXPECT_EQ(QPoint(across->value(), down->value()), scrolled) << "restoring the window moved the view";

            QTest::mouseClick(view->findChild<QPushButton*>("btnBack"), Qt::LeftButton);
            ASSERT_TRUE(TestEnv::waitUntil([&] { return !detail->isVisible() && rowsShown(); }));
            settle();
            EXPECT_EQ(across->value(), 0);
            EXPECT_EQ(down->value(), 0);
            EXPECT_EQ(view->mapTo(area->viewport(), QPoint()), QPoint());
            for (const char* control : { "lineEditSearch", "btnSendEmail", "btnShowList", "btnShowTable" })
                EXPECT_TRUE(shownWhole(view->findChild<QWidget*>(control), &page)) << control << " is out of sight";

            // The list scrolled again, then the table instead, and the list
            // again (the mode is the user's setting; it stays a list).
            auto* table = view->findChild<TableWidget*>();
            ASSERT_NE(table, nullptr);
            for (const char* mode : { "btnShowTable", "btnShowList" }) {
                SCOPED_TRACE(mode);
                across->setValue(across->maximum());
                down->setValue(down->maximum());
                ASSERT_NE(QPoint(across->value(), down->value()), QPoint());
                QTest::mouseClick(view->findChild<QRadioButton*>(mode), Qt::LeftButton);
                ASSERT_TRUE(
                    TestEnv::waitUntil([&] { return table->isVisible() == (mode == std::string("btnShowTable")); }));
                settle();
                EXPECT_EQ(across->value(), 0);
                EXPECT_EQ(down->value(), 0);
            }
        }
    }
}

// On a screen of 1024 x 600 the toolbox is larger than the room. Scrolled
// right to the last tools and down as far as their buttons still show, a
// tool chosen shows its description from the page's top-left, under the row
// of tools.
TEST_P(MainPageWindowTest, AToolChosenShowsItsDescriptionFromTheTopLeft)
{
    MainPageWidget page(nullptr);
    page.showWindow();
    page.findChild<QListWidget*>("listWgtMainMenu")->setCurrentRow(3);
    page.resize(1024, 600);
    settle();
    auto* toolbox = page.findChild<ToolboxWidget*>();
    QScrollArea* area = scrollerOf(toolbox);
    ASSERT_NE(area, nullptr) << "the page does not scroll";
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "the toolbox is wider than the room";
    ASSERT_GT(down->maximum(), 0) << "the toolbox is higher than the room";
    // Down until the tools' buttons touch the top edge.
    QWidget* first = toolbox->findChild<QRadioButton*>("btn0");
    ASSERT_NE(first, nullptr);
    across->setValue(across->maximum());
    down->setValue(first->mapTo(toolbox, QPoint()).y());
    ASSERT_GT(down->value(), 0);

    // The last tool in sight, as a user clicks it.
    QRadioButton* tool = nullptr;
    for (int i = 0; i < 6; ++i) {
        auto* button = toolbox->findChild<QRadioButton*>(QStringLiteral("btn%1").arg(i));
        ASSERT_NE(button, nullptr);
        if (shownWhole(button, &page))
            tool = button;
    }
    ASSERT_NE(tool, nullptr) << "no tool in sight";
    ASSERT_FALSE(tool->isChecked());
    QTest::mouseClick(tool, Qt::LeftButton);
    auto* descriptions = toolbox->findChild<QStackedWidget*>("stackedWidget");
    ASSERT_EQ(descriptions->currentWidget()->objectName(), QStringLiteral("page_") + tool->objectName().mid(3));
    settle();
    EXPECT_EQ(across->value(), 0);
    EXPECT_EQ(down->value(), 0);
    EXPECT_EQ(toolbox->mapTo(area->viewport(), QPoint()), QPoint());
    EXPECT_TRUE(area->viewport()->rect().contains(descriptions->currentWidget()->mapTo(area->viewport(), QPoint())));
    EXPECT_TRUE(shownWhole(toolbox->findChild<QWidget*>("btn0"), &page));
}

// Maximised, the window is square to its corners: no desktop shows through
// them, whether the desktop blends translucent windows or the window is cut
// to its shape. Restored, its corners are round again.
TEST_P(MainPageWindowTest, MaximisedTheWindowHasSquareCorners)
{
    for (bool compositing : { true, false }) {
        SCOPED_TRACE(compositing ? "with a compositor" : "without a compositor");
        Compositing::force(compositing);
        MainPageWidget page(nullptr);
        page.showWindow();
        page.showMaximized();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return page.isMaximized() && page.size() != QSize(1350, 800); }));
        settle();
        const int right = page.width() - 1;
        const int bottom = page.height() - 1;
        // Each corner and a point 4 pixels inside it.
        const QPair<QPoint, QPoint> corners[] = { { { 0, 0 }, { 4, 4 } }, { { right, 0 }, { right - 4, 4 } },
            { { 0, bottom }, { 4, bottom - 4 } }, { { right, bottom }, { right - 4, bottom - 4 } } };
        QImage shot = page.grab().toImage();
        for (const auto& corner : corners) {
            const QColor seen = shot.pixelColor(corner.first);
            const QColor inside = shot.pixelColor(corner.second);
            SCOPED_TRACE(testing::Message() << "corner " << corner.first.x() << "," << corner.first.y() << ": "
                                            << seen.name(QColor::HexArgb).toStdString() << ", inside "
                                            << inside.name(QColor::HexArgb).toStdString());
            EXPECT_EQ(seen.alpha(), 255);
            EXPECT_LE(std::abs(seen.red() - inside.red()) + std::abs(seen.green() - inside.green())
                    + std::abs(seen.blue() - inside.blue()),
                12);
            EXPECT_TRUE(page.mask().isEmpty() || page.mask().contains(corner.first));
        }

        page.showNormal();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !page.isMaximized() && page.size() == QSize(1350, 800); }));
        settle();
        shot = page.grab().toImage();
        for (const auto& corner : corners) {
            const QPoint at(corner.first.x() ? 1349 : 0, corner.first.y() ? 799 : 0);
            EXPECT_EQ(shot.pixelColor(at).alpha(), 0) << at.x() << "," << at.y();
            EXPECT_FALSE(page.mask().contains(at)) << at.x() << "," << at.y();
        }
    }
    Compositing::force(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Skins, MainPageWindowTest, ::testing::ValuesIn(kSkins));

// Hidden with × and reopened from the tray (or by the plug-in's command 100),
// the window comes back as the user left it: maximised stays maximised,
// normal stays 1350 x 800.
TEST(MainPageReopen, ComesBackInTheStateItWasLeftIn)
{
    MainPageWidget page(nullptr);
    auto* maximise = page.findChild<QToolButton*>("btnMaxSize");
    auto* close = page.findChild<QToolButton*>("btnClose");
    page.showWindow();
    maximise->click();
    ASSERT_TRUE(page.isMaximized());
    close->click();
    ASSERT_FALSE(page.isVisible());
    // What a window manager does to the hidden window: its normal state and
    // size are back before it is reopened.
    page.setWindowState(Qt::WindowNoState);
    page.resize(1350, 800);
    page.showWindow();
    EXPECT_TRUE(page.isMaximized());

    maximise->click();
    ASSERT_FALSE(page.isMaximized());
    close->click();
    page.showWindow();
    EXPECT_FALSE(page.isMaximized());
    EXPECT_EQ(page.size(), QSize(1350, 800));
}

// A press that reaches the window after its button went up (handed on once a
// modal dialog opened inside it has closed) starts no move.
TEST(MainPageStalePress, StartsNoMove)
{
    MainPageWidget page(nullptr);
    page.showWindow();
    QWidget* title = page.findChild<QWidget*>("wgtTitle");
    const QPoint start = page.pos();
    const QPoint at = page.findChild<QWidget*>("wgtHorn")->geometry().topRight() + QPoint(20, 10);
    const QPoint global = title->mapToGlobal(at);
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &press);
    QMouseEvent move(
        QEvent::MouseMove, at + QPoint(30, 40), global + QPoint(30, 40), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &move);
    EXPECT_EQ(page.pos(), start);
}

} // namespace
