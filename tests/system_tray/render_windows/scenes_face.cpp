// The login window's three pages and the main page, empty and with tasks.
#include "window_scene.h"

#include "completed_task_widget.h"
#include "login_widget.h"
#include "main_page_widget.h"
#include "protocol.pb.h"
#include "style.h"
#include "underway_task_widget.h"
#include "underway_widget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolButton>

namespace {

QWidget* loginWindow(int page)
{
    auto* login = new LoginWidget(nullptr);
    login->findChild<QLineEdit*>("lineEditAccount")->setText("13800138000");
    login->findChild<QLineEdit*>("lineEditPassword")->setText("secret");
    login->findChild<QCheckBox*>("btnRemember")->setChecked(true);
    login->findChild<QStackedWidget*>("stackedWidget")->setCurrentIndex(page);
    return login;
}

QWidget* loginRefused()
{
    auto* login = static_cast<LoginWidget*>(loginWindow(2));
    login->findChild<QLabel*>("labErrMsg")->setText("账号或密码错误");
    return login;
}

UnderwayTaskEntry underwayTask(int i)
{
    static const char* const names[] = { "客厅效果图.max", "别墅外景.max", "卧室.max" };
    UnderwayTaskEntry entry;
    entry.kind = 1;
    entry.task.taskId = QString::number(20261214000100 + i).toStdString();
    entry.task.taskName = names[i % 3];
    entry.task.camera = "Camera00" + std::to_string(i + 1);
    entry.task.state = i == 0 ? protocol::TaskState_Rendering : protocol::TaskState_Queued;
    entry.task.renderType = 1;
    entry.task.createTimestamp = QDateTime(QDate(2026, 12, 14), QTime(10, 30 + i)).toMSecsSinceEpoch();
    entry.task.startTimestamp = i == 0 ? entry.task.createTimestamp : 0;
    entry.task.chargerAmount = i == 0 ? 12.5f : 0.0f;
    return entry;
}

void fillMainPage(MainPageWidget* page);

QWidget* mainPage(bool withTasks)
{
    auto* page = new MainPageWidget(nullptr);
    if (withTasks)
        fillMainPage(page);
    // The account and the lists reach the page as queued updates.
    QCoreApplication::processEvents();
    // The badges and the hot mark are placed when the page is shown.
    page->showWindow();
    page->hide();
    return page;
}

void fillMainPage(MainPageWidget* page)
{
    UserDetailWidget::UserDetail detail;
    detail.nickName = "渲染用户";
    detail.balanceText = "1024.50";
    detail.vipLevel = 3;
    page->setUserDetail(detail);
    page->luckyDrawRemaining = 3;
    // The first lists set the base; the growth shows as badges.
    page->setTask({}, {});
    std::vector<UnderwayTaskEntry> underway;
    for (int i = 0; i < 3; ++i)
        underway.push_back(underwayTask(i));
    std::map<std::string, TaskEntry> completed;
    completed["2001"] = TaskEntry();
    completed["2002"] = TaskEntry();
    page->setTask(underway, completed);
}

// The main page with its under-way tasks in one of the views embedded in it
// (list, table or the detail of the first task), so that what the main page's
// sheet hands down to them shows.
QWidget* mainPageTasks(int mode)
{
    // The renderer's style settings live in memory: the mode stays for the
    // views made later, which is why each of these scenes sets its own.
    Style::setTaskShowMode(mode == 1 ? params::TaskShowMode_Table : params::TaskShowMode_List);
    auto* page = static_cast<MainPageWidget*>(mainPage(true));
    auto* view = page->findChild<UnderwayWidget*>();
    // The views rebuild on the next turn of the event loop.
    QCoreApplication::processEvents();
    if (mode == 2) {
        view->findChild<UnderwayTaskWidget*>()->findChild<QToolButton*>("btnDetail")->click();
        QCoreApplication::processEvents();
    }
    return page;
}

// The detail view of a task whose texts and amounts are the longest the
// service could send.
QWidget* mainPageLongDetail()
{
    Style::setTaskShowMode(params::TaskShowMode_List);
    auto* page = static_cast<MainPageWidget*>(mainPage(true));
    UnderwayTaskEntry entry = underwayTask(0);
    const std::string name = "别墅客厅_最终版_灯光调整_相机全部_第二十七次修改_living_room_final_revision_27.max";
    entry.task.taskName = entry.task.camera = entry.task.ticketInfo = entry.task.vipDiscountDesc = name;
    entry.task.taskId = "20261214000100" + std::string(120, '7');
    entry.task.resolution = "123456789 × 987654321 " + std::string(60, 'x');
    entry.task.savedDir = "/home/user/results/" + name;
    entry.task.receivable = entry.task.costs = entry.task.realCost = entry.task.discountAmount = -3.4e38f;
    page->setTask({ entry, underwayTask(1) }, {});
    QCoreApplication::processEvents();
    page->findChild<UnderwayWidget*>()->findChild<UnderwayTaskWidget*>()->findChild<QToolButton*>("btnDetail")->click();
    QCoreApplication::processEvents();
    return page;
}

// The detail view of a task whose values are the largest a real task has, in
// the window at its own size or at the width of a maximised window on a
// screen 1600 pixels wide; the save path may be one that takes several lines.
QWidget* mainPageLargestDetail(const QSize& size, const std::string& savedDir = "D:/渲染结果/客厅_日景")
{
    Style::setTaskShowMode(params::TaskShowMode_List);
    auto* page = static_cast<MainPageWidget*>(mainPage(true));
    UnderwayTaskEntry entry = underwayTask(0);
    entry.task.taskId = "20261214000100123456";
    entry.task.threads = 128;
    entry.task.useSeconds = 442800;
    entry.task.receivable = entry.task.costs = entry.task.realCost = entry.task.discountAmount = 1234567.5f;
    entry.task.vipDiscountDesc = "黄金会员9折";
    entry.task.ticketInfo = "新用户首单";
    entry.task.fileSize = int64_t(99999.99 * 1024 * 1024 * 1024);
    entry.task.resolution = "16384 × 16384";
    entry.task.renderColorChannel = false;
    entry.task.renderAo = false;
    entry.task.irmapRatio = 100;
    entry.task.savedDir = savedDir;
    page->setTask({ entry, underwayTask(1) }, {});
    QCoreApplication::processEvents();
    page->findChild<UnderwayWidget*>()->findChild<UnderwayTaskWidget*>()->findChild<QToolButton*>("btnDetail")->click();
    page->resize(size);
    QCoreApplication::processEvents();
    return page;
}

// The window's size on a screen of 1024 x 600, where a task page is wider and
// higher than the room: 渲染中 or 已完成 as a list, or the detail view of
// the page's first task, each as it shows from its top-left.
QWidget* mainPageOnASmallScreen(int menuRow, bool detail)
{
    Style::setTaskShowMode(params::TaskShowMode_List);
    auto* page = new MainPageWidget(nullptr);
    fillMainPage(page);
    std::vector<UnderwayTaskEntry> underway;
    std::map<std::string, TaskEntry> completed;
    for (int i = 0; i < 6; ++i) {
        underway.push_back(underwayTask(i));
        TaskEntry task = underwayTask(i).task;
        task.state = protocol::TaskState_ResultUploadSucceed;
        task.useSeconds = 3725 + 600 * i;
        task.costs = task.realCost = 12.5f;
        completed[task.taskId] = task;
    }
    page->setTask(underway, completed);
    page->findChild<QListWidget*>("listWgtMainMenu")->setCurrentRow(menuRow);
    page->showWindow();
    // The shown page rebuilds on the next turn of the event loop.
    QCoreApplication::processEvents();
    if (detail) {
        QWidget* row = menuRow == 0 ? static_cast<QWidget*>(page->findChild<UnderwayTaskWidget*>())
                                    : page->findChild<CompletedTaskWidget*>();
        row->findChild<QToolButton*>("btnDetail")->click();
        QCoreApplication::processEvents();
    }
    page->hide();
    page->setWindowState(Qt::WindowMaximized);
    page->resize(1024, 600);
    return page;
}

const WindowSceneRegistrar registrar([] {
    return std::vector<WindowScene> {
        { "login_widget_login", [] { return loginWindow(0); } },
        { "login_widget_in_login", [] { return loginWindow(1); } },
        { "login_widget_error", [] { return loginWindow(2); } },
        { "login_widget_refused", loginRefused },
        { "main_page_widget_empty", [] { return mainPage(false); } },
        { "main_page_widget_tasks", [] { return mainPage(true); } },
        { "main_page_widget_underway_list", [] { return mainPageTasks(0); } },
        { "main_page_widget_underway_table", [] { return mainPageTasks(1); } },
        { "main_page_widget_underway_detail", [] { return mainPageTasks(2); } },
        { "main_page_widget_underway_detail_long", mainPageLongDetail },
        { "main_page_widget_underway_detail_largest", [] { return mainPageLargestDetail(QSize(1350, 800)); } },
        { "main_page_widget_underway_detail_maximised", [] { return mainPageLargestDetail(QSize(1600, 1000)); } },
        { "main_page_widget_underway_detail_long_path",
            [] {
                return mainPageLargestDetail(
                    QSize(1350, 800), "D:/渲染结果/效果图项目/2024年/客厅_日景/最终版本/Cam01");
            } },
        { "main_page_widget_small_screen_underway_list", [] { return mainPageOnASmallScreen(0, false); } },
        { "main_page_widget_small_screen_underway_detail", [] { return mainPageOnASmallScreen(0, true); } },
        { "main_page_widget_small_screen_completed_list", [] { return mainPageOnASmallScreen(1, false); } },
        { "main_page_widget_small_screen_completed_detail", [] { return mainPageOnASmallScreen(1, true); } },
    };
});

} // namespace
