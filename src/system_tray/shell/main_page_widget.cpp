/*
 * Builds the client's main window and keeps its menu, pages, badges and pop-ups in step. One index
 * runs through the menu: list row, radio button id and stacked page share the same number, and a
 * change of row passes through slotMenuRowChanged to the other two. The setters for account,
 * arrears and task data prepare their values on the calling thread and queue the label changes to
 * the GUI thread. The count of remaining lucky draws is fetched on a pool and comes back through
 * the application object. eventFilter adds painting and tips to widgets of the form.
 */
#include "main_page_widget.h"

#include "adv_widget.h"
#include "after_dialogs.h"
#include "basic_settings_widget.h"
#include "completed_widget.h"
#include "customer_widget.h"
#include "factory_3d_widget.h"
#include "luck_draw_dialog.h"
#include "main_page_painter.h"
#include "maximised_corners.h"
#include "may_arrears_widget.h"
#include "model_convert_widget.h"
#include "page_scroll_area.h"
#include "popup_anchor.h"
#include "service_link.h"
#include "session.h"
#include "skin_change_widget.h"
#include "style.h"
#include "style_settings.h"
#include "thread_pool.h"
#include "tool_tip.h"
#include "toolbox_widget.h"
#include "ui_main_page_widget.h"
#include "underway_widget.h"
#include "utils.h"
#include "window_mover.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHideEvent>
#include <QPointer>
#include <QRadioButton>

#include <cmath>

namespace {

// The constructor's size; showWindow compares the window's width with it, so both must use this
// constant.
const int kNormalWidth = 1350;
const int kNormalHeight = 800;
const int kCornerRadius = 20;

struct MenuRow
{
    const char* objectName;
    const char* text;
};

// The order is relied on elsewhere: pages[] in buildMenu must match it, and rows 0, 1 and 4 are
// addressed by number for the two badges and the hot label.
const MenuRow kMenuRows[] = {
    { "btn_main_menu_underway", "渲染中" },
    { "btn_main_menu_completed", "已完成" },
    { "btn_main_menu_model_convert", "模型转换" },
    { "btn_main_menu_toolbox", "优化工具箱" },
    { "btn_main_menu_3d_factory", "三维工场" },
    { "btn_main_menu_basic_settings", "基本设置" },
};

QLabel* makeBadge(QWidget* parent)
{
    auto* badge = new QLabel(parent);
    badge->setFixedSize(23, 17);
    badge->setObjectName(QStringLiteral("labTaskNewCount"));
    badge->setAlignment(Qt::AlignCenter);
    // Stays hidden until setTask brings a count above zero.
    badge->hide();
    return badge;
}

// "%g" of the balance; a value the service could not have meant reads as 0.
// Two decimals, as the balance reads everywhere else.
QString balanceText(float balance)
{
    return Utils::floatToStr(std::isfinite(balance) ? balance : 0.0f, 2);
}

} // namespace

MainPageWidget::MainPageWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MainPageWidget)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    // Rounded at its own size; maximised it fills its area to the edges.
    new MaximisedCorners(this, { ui->wgtBack, ui->wgtContent, ui->wgtTitle, ui->wgtCenter }, kCornerRadius);
    Style::setSkin(this, QStringLiteral("main_page_widget"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    customerWidget = new CustomerWidget(this);
    skinChangeWidget = new SkinChangeWidget(this);
    mayArrearsWidget = new MayArrearsWidget(this);
    advWidget = new AdvWidget(this);
    connect(advWidget, &AdvWidget::sglCanShow, this, &MainPageWidget::slotShowAdvWidget);

    underwayWidget = new UnderwayWidget(this);
    completedWidget = new CompletedWidget(this);
    modelConvertWidget = new ModelConvertWidget(this);
    basicSettingsWidget = new BasicSettingsWidget(this);
    factory3DWidget = new Factory3DWidget(this);
    toolboxWidget = new ToolboxWidget(this);

    hotLabel = new QLabel(this);
    hotLabel->setFixedSize(31, 17);
    hotLabel->setPixmap(QPixmap(QStringLiteral(":/images/hot.png")));
    // The badges must exist before buildMenu, whose first row selection runs slotMenuRowChanged
    // and hides the first of them.
    underwayBadge = makeBadge(this);
    completedBadge = makeBadge(this);

    buildMenu();
    wireTitleBar();

    connect(modelConvertWidget, &ModelConvertWidget::sglNewModelConvert, this, &MainPageWidget::slotModelConvertTask);
    connect(basicSettingsWidget, &BasicSettingsWidget::sglUpdateSuccess, this, &MainPageWidget::sglUpdateSuccess);

    // No built-in context menu anywhere unless a widget handles the request itself.
    for (QWidget* child : findChildren<QWidget*>())
        child->setContextMenuPolicy(Qt::CustomContextMenu);
    // The frameless window drags by its panels and plain containers.
    new WindowMover(this);
    resize(kNormalWidth, kNormalHeight);
}

MainPageWidget::~MainPageWidget()
{
    // Only the form object needs deleting here; the widgets are children of the page and go with
    // it in QWidget's destructor.
    delete ui;
}

void MainPageWidget::buildMenu()
{
    // Parented to the list, because slotMenuRowChanged looks the group up there by its type.
    auto* group = new QButtonGroup(ui->listWgtMainMenu);
    QWidget* pages[]
        = { underwayWidget, completedWidget, modelConvertWidget, toolboxWidget, factory3DWidget, basicSettingsWidget };
    // Six is the length of both kMenuRows and pages[]; a new row needs an entry in each and a new
    // bound here.
    for (int row = 0; row < 6; ++row) {
        auto* item = new QListWidgetItem();
        auto* button = new QRadioButton(QString::fromUtf8(kMenuRows[row].text));
        button->setObjectName(QLatin1String(kMenuRows[row].objectName));
        // The item has to be in the list before a widget can be set on it.
        ui->listWgtMainMenu->addItem(item);
        ui->listWgtMainMenu->setItemWidget(item, button);
        ui->stackedWidget->addWidget(new PageScrollArea(pages[row], ui->stackedWidget));
        // The id is the number of buttons already in the group: the third row finds two there and
        // gets id 2, its own row number.
        group->addButton(button, group->buttons().size());
    }
    // One change sets off the next: a click sets the row, the row sets the page, and the page sets
    // the row again. That last step finds the row already current and emits nothing, which ends
    // the chain.
    connect(ui->listWgtMainMenu, &QListWidget::currentRowChanged, this, &MainPageWidget::slotMenuRowChanged);
    // The radio buttons cover their rows and take the clicks: a click selects the row.
    connect(group, &QButtonGroup::idClicked, ui->listWgtMainMenu,
        [this](int id) { ui->listWgtMainMenu->setCurrentRow(id); });
    // A page chosen by code selects its row too.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, ui->listWgtMainMenu,
        [this](int index) { ui->listWgtMainMenu->setCurrentRow(index); });
    // Done after the connections, so that the first selection also checks its button and sets its
    // page.
    ui->listWgtMainMenu->setCurrentRow(0);
    ui->wgtMainMenu->installEventFilter(this);
}

void MainPageWidget::slotMenuRowChanged(int row)
{
    // Checking a button from code does not emit idClicked, so a row change cannot come back as a
    // click.
    auto* group = ui->listWgtMainMenu->findChild<QButtonGroup*>();
    if (QAbstractButton* button = group->button(row))
        button->setChecked(true);
    ui->stackedWidget->setCurrentIndex(row);
    // The fresh skin's glow sits beside the current row, so the panel has to be repainted when the
    // row changes.
    ui->wgtMainMenu->update();
    // Opening a task page counts as having seen its new tasks: the badge goes and its counter is
    // cleared.
    if (row == 0) {
        underwayBadge->hide();
        underwayNewCount.clear();
    } else if (row == 1) {
        completedBadge->hide();
        completedNewCount.clear();
    }
}

void MainPageWidget::wireTitleBar()
{
    ui->btnVipLevel->setIconSize(QSize(25, 25));
    // Shown once the service reports a possible arrears.
    ui->btnMayArrears->hide();
    connect(ui->btnMinSize, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(ui->btnMaxSize, &QToolButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(ui->btnClose, &QToolButton::clicked, this, &QWidget::close);
    connect(ui->btnUserDetail, &QToolButton::clicked, this, &MainPageWidget::slotShowUserDetail);
    connect(ui->btnCustomer, &QToolButton::clicked, this, &MainPageWidget::slotShowCustomerWgt);
    connect(ui->btnSkin, &QToolButton::clicked, this, &MainPageWidget::slotShowSkinChangeWgt);
    connect(ui->btnMayArrears, &QToolButton::clicked, this, &MainPageWidget::slotShowMayArrearsWgt);
    PopupAnchor::bind(ui->btnCustomer, customerWidget);
    PopupAnchor::bind(ui->btnSkin, skinChangeWidget);
    PopupAnchor::bind(ui->btnMayArrears, mayArrearsWidget);
    connect(ui->btnLuckyDraw, &QToolButton::clicked, this, &MainPageWidget::slotLuckyDraw);
    // The session's addresses are asked for at the click, since the page may be built before they
    // are known or changed.
    connect(ui->btnRecharge, &QToolButton::clicked, this,
        [this] { ServiceLink::open(Session::instance()->getRechargeUrl(), this); });
    connect(ui->btnActivity, &QToolButton::clicked, this,
        [this] { ServiceLink::open(Session::instance()->getActivityUrl(), this); });
    connect(ui->btnJumpplm, &QToolButton::clicked, this,
        [this] { ServiceLink::open(ServiceLink::walkthroughHome(), this); });
    connect(ui->btnManual, &QToolButton::clicked, this,
        [this] { ServiceLink::open(Session::instance()->getUserManualUrl(), this); });
    connect(ui->btnVipLevel, &QToolButton::clicked, this,
        [this] { ServiceLink::open(Session::instance()->getVipLevelRuleUrl(), this); });

    QFont font = ui->labBalance->font();
    font.setPixelSize(14);
    font.setFamily(QStringLiteral("Alibaba PuHuiTi 2.0 75 SemiBold"));
    ui->labBalance->setFont(font);

    // The buttons are watched for their tips, and wgtButtons for the painting of the lucky draw
    // count.
    for (QWidget* watched : { static_cast<QWidget*>(ui->btnSkin), static_cast<QWidget*>(ui->btnCustomer),
             static_cast<QWidget*>(ui->btnActivity), static_cast<QWidget*>(ui->btnManual),
             static_cast<QWidget*>(ui->btnLuckyDraw), ui->wgtButtons })
        watched->installEventFilter(this);
}

// Takes copies out of detail before queueing, since the reference may no longer be valid when the
// GUI thread runs the change. With the page as context object, a queued change is dropped if the
// page has been destroyed.
void MainPageWidget::setUserDetail(const UserDetailWidget::UserDetail& detail)
{
    // The strings end at their first zero byte, as the service's C strings do.
    const QString nickName = QString::fromUtf8(detail.nickName.c_str());
    const QString balance = QString::fromUtf8(detail.balanceText.c_str());
    const QString logo = Style::getVipLevelLogo(detail.vipLevel);
    QMetaObject::invokeMethod(
        this,
        [this, nickName, balance, logo] {
            ui->labUserNickname->setText(nickName);
            ui->labBalance->setText(balance);
            ui->btnVipLevel->setIcon(QIcon(logo));
        },
        Qt::QueuedConnection);
}

void MainPageWidget::setMayArrears(bool mayArrears)
{
    // Read here, where the snapshot callback may read the session: on the GUI
    // thread the read could wait for a whole polling round.
    const QString balance = balanceText(Session::instance()->getUserBalance());
    QMetaObject::invokeMethod(
        this,
        [this, mayArrears, balance] {
            ui->btnMayArrears->setVisible(mayArrears);
            // Red while arrears are possible, blue otherwise.
            const QString colour = mayArrears ? QStringLiteral("#FD727A") : QStringLiteral("#3E8EF7");
            // Writes the same label as setUserDetail; whichever change was queued last stays
            // visible. Passing both arguments in one call keeps a place marker inside the first
            // from being filled with the second.
            ui->labBalance->setText(
                QStringLiteral("<html><head/><body><p><span style=\"color:%1;\">%2</span></p></body></html>")
                    .arg(colour, balance));
        },
        Qt::QueuedConnection);
}

void MainPageWidget::setTask(
    const std::vector<UnderwayTaskEntry>& underway, const std::map<std::string, TaskEntry>& completed)
{
    // The counters take the new sizes here on the caller's thread, while apply and the labels
    // follow on the GUI thread. Several snapshots can be waiting in the queue, each carrying its
    // own numbers.
    const int newUnderway = underwayNewCount.next(int(underway.size()));
    const int newCompleted = completedNewCount.next(int(completed.size()));
    QMetaObject::invokeMethod(
        this,
        [this, newUnderway, newCompleted] {
            const auto update = [](NewTaskBadge& counter, QLabel* badge, int count) {
                if (counter.apply(count))
                    badge->setText(QString::number(count));
                // Visibility follows the count whether or not apply asked for new text; zero hides
                // the badge.
                badge->setVisible(count > 0);
            };
            update(underwayNewCount, underwayBadge, newUnderway);
            update(completedNewCount, completedBadge, newCompleted);
        },
        Qt::QueuedConnection);
    // The lists go to the pages directly on the calling thread, not through the queue used for the
    // badges.
    underwayWidget->setTask(underway);
    completedWidget->setTask(completed);
}

void MainPageWidget::setHornMsg(const QMap<QString, QString>& msg)
{
    ui->wgtHorn->setData(msg);
}

void MainPageWidget::setAdvMsg(const QMap<QString, QString>& msg)
{
    if (advWidget)
        advWidget->setAdvMsg(msg);
}

void MainPageWidget::setCustomerQR(const std::string& url)
{
    basicSettingsWidget->setCustomerQRUrl(url);
}

// Brings the window up maximised or normal and then places the labels laid over the menu. For a
// visible window the width decides: 1350 counts as normal, 1920 as maximised. For a hidden one the
// decision is leftMaximised, which hideEvent recorded.
void MainPageWidget::showWindow()
{
    // A window hidden with × comes back as it was left: under a window manager
    // the hidden window has its normal state and size again by the time it is
    // reopened.
    const bool maximised = isVisible() ? width() != kNormalWidth : leftMaximised;
    if (maximised)
        showMaximized();
    else
        showNormal();
    // Measured after the window is shown, so that the positions are those of the laid-out menu.
    const QPoint listPos = ui->listWgtMainMenu->pos();
    const int menuWidth = ui->wgtMainMenu->width();
    const auto rowTop
        = [this](int row) { return ui->listWgtMainMenu->visualItemRect(ui->listWgtMainMenu->item(row)).top(); };
    // Row 4 is btn_main_menu_3d_factory. With a panel 200 wide the label starts at x 130 and,
    // being 31 wide, ends at 161.
    hotLabel->move(menuWidth - 70, listPos.y() + rowTop(4));
    // In the same panel both badges start at x 120, and they sit 4 pixels below the top of their
    // rows.
    underwayBadge->move(menuWidth - 80, listPos.y() + rowTop(0) + 4);
    completedBadge->move(menuWidth - 80, listPos.y() + rowTop(1) + 4);
    activateWindow();
}

bool MainPageWidget::containsUploadTask()
{
    return underwayWidget->containsUploadTask();
}

void MainPageWidget::pluginAutoInstall()
{
    basicSettingsWidget->slotPluginAutoInstall();
}

namespace {

// The pop-up's arrow points at the middle of the button and its top touches
// the button's bottom.
template <class Popup> void showUnder(QWidget* button, Popup* popup)
{
    const QPoint global = Utils::getWgtGlobalPos(button);
    // A button 40 wide at global x 1000 with a pop-up 300 wide gives 1000 + 20 - 150 = 870, so the
    // pop-up runs from 870 to 1170 around the button's middle at 1020.
    popup->showWindow(global.x() + button->width() / 2 - popup->width() / 2, global.y() + button->height());
}

} // namespace

void MainPageWidget::slotShowUserDetail()
{
    showUnder(ui->btnUserDetail, UserDetailWidget::instance());
}

void MainPageWidget::slotShowCustomerWgt()
{
    showUnder(ui->btnCustomer, customerWidget);
}

void MainPageWidget::slotShowSkinChangeWgt()
{
    showUnder(ui->btnSkin, skinChangeWidget);
}

void MainPageWidget::slotShowMayArrearsWgt()
{
    showUnder(ui->btnMayArrears, mayArrearsWidget);
}

// Shows the carousel over the page, or puts it off while another modal dialog is open. At most one
// showing waits at a time; requests that come during the wait are dropped, as the waiting one
// serves them too.
void MainPageWidget::slotShowAdvWidget()
{
    if (advWidget == nullptr || advWidgetWaiting)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != advWidget) {
        // The carousel is modal itself: laid over an open dialog it would
        // take the input that dialog waits for. It comes once that has closed.
        advWidgetWaiting = true;
        // The page may be destroyed before the dialogs have closed, so the callback holds a
        // pointer that turns null with it.
        const QPointer<MainPageWidget> self(this);
        AfterDialogs::run([self] {
            if (self.isNull())
                return;
            // Cleared first, or the repeated call would return at once. The whole check runs
            // again, so a dialog opened in the meantime puts the carousel off once more.
            self->advWidgetWaiting = false;
            self->slotShowAdvWidget();
        });
        return;
    }
    // Size and position are taken afresh at each showing, because the page may have been moved or
    // maximised since the last.
    advWidget->resize(size());
    advWidget->showWindow(x(), y());
    // The page comes first and the carousel last, so that the carousel ends up as the active
    // window.
    activateWindow();
    advWidget->activateWindow();
}

void MainPageWidget::slotModelConvertTask(QStringList modelFiles, QString targetVer)
{
    underwayWidget->submitModelConvertTask(modelFiles, targetVer);
    // The page's index serves as the row number because the two run in parallel. Selecting the row
    // also clears that page's badge.
    ui->listWgtMainMenu->setCurrentRow(PageScrollArea::indexOf(ui->stackedWidget, underwayWidget));
}

void MainPageWidget::slotLuckyDraw()
{
    LuckDrawDialog::luckDraw();
    // Asked again once luckDraw has returned, as a draw may have changed the number.
    refreshLuckyDrawRemaining();
}

void MainPageWidget::refreshLuckyDrawRemaining()
{
    refreshLuckyDrawRemaining(Session::instance(), ThreadPool::instance());
}

// Locks the button, fetches the number on the pool and unlocks the button on the GUI thread when
// the answer arrives. The job holds session as a plain pointer, so the session must outlive it.
// The page pointer is only passed along by the pool thread; it is tested and used on the GUI
// thread.
void MainPageWidget::refreshLuckyDrawRemaining(Session* session, ThreadPool::Pool* pool)
{
    ui->btnLuckyDraw->setEnabled(false);
    const QPointer<MainPageWidget> self(this);
    pool->post([self, session] {
        const int remaining = session->getLuckDrawRemainingNumber();
        // Back through the application object, which outlives the page.
        QMetaObject::invokeMethod(
            qApp,
            [self, remaining] {
                if (self.isNull())
                    return;
                self->luckyDrawRemaining = remaining;
                self->ui->btnLuckyDraw->setEnabled(true);
                // Repaints the container, so that eventFilter draws the badge with the new number.
                self->ui->wgtButtons->update();
            },
            Qt::QueuedConnection);
    });
}

// Records the state that showWindow restores; a hide that comes from the window system leaves the
// earlier record alone.
void MainPageWidget::hideEvent(QHideEvent* event)
{
    // Hidden by the client (×), not unmapped by the desktop on a minimise.
    if (!event->spontaneous())
        leftMaximised = isMaximized();
    QWidget::hideEvent(event);
}

// Sees each event before the watched widget does. The extra painting happens inside the Paint
// event of the widget it goes to, since Qt lets a widget be painted on only then. Other events of
// the two containers may reach the last branch, where no entry of the tip table matches them.
bool MainPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->wgtMainMenu && event->type() == QEvent::Paint) {
        if (StyleSettings::skin() == params::Skin_Fresh)
            MainPagePainter::paintMenuGlow(ui->wgtMainMenu, ui->listWgtMainMenu);
    } else if (watched == ui->wgtButtons && event->type() == QEvent::Paint) {
        // With no draws left there is no badge.
        if (luckyDrawRemaining != 0)
            MainPagePainter::paintCountBadge(ui->wgtButtons, ui->btnLuckyDraw, luckyDrawRemaining);
    } else if (event->type() == QEvent::ToolTip || event->type() == QEvent::Leave) {
        const QPair<QWidget*, const char*> tips[] = {
            { ui->btnSkin, "一键换肤" },
            { ui->btnManual, "用户须知" },
            { ui->btnCustomer, "在线客服" },
            { ui->btnActivity, "优惠活动" },
            { ui->btnLuckyDraw, "幸运抽奖" },
        };
        for (const auto& tip : tips) {
            if (watched != tip.first)
                continue;
            if (event->type() == QEvent::ToolTip)
                ToolTip::showText(tip.first, QString::fromUtf8(tip.second));
            else
                ToolTip::hide();
        }
    }
    // The base class returns false, so the event still reaches the widget: its own painting and
    // handling follow what was done here.
    return QWidget::eventFilter(watched, event);
}

void MainPageWidget::paintEvent(QPaintEvent* event)
{
    // The radius is asked for at each paint, so that it can follow the window between its normal
    // and maximised state.
    MainPagePainter::paintBackground(this, StyleSettings::skin(), MaximisedCorners::radius(this, kCornerRadius));
    QWidget::paintEvent(event);
}
