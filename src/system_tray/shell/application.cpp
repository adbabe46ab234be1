#include "application.h"

#include "after_dialogs.h"
#include "after_exposed.h"
#include "asset_records.h"
#include "desktop_opener.h"
#include "folder_opener.h"
#include "interrupted_unpacks.h"
#include "login_widget.h"
#include "main_page_widget.h"
#include "main_widget_locator.h"
#include "message_dialog.h"
#include "platform/app_paths.h"
#include "plugin_manager.h"
#include "protocol.pb.h"
#include "question_dialog.h"
#include "session.h"
#include "system_tray_menu.h"
#include "task_downloader.h"
#include "thread_pool.h"
#include "update_outcome_notice.h"
#include "user_detail_widget.h"
#include "utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPointer>
#include <QProcess>

#include <glog/logging.h>

#include <atomic>
#include <mutex>
#include <utility>

// Whether the object still takes calls from other threads. The snapshot
// callback and the pool jobs hold the lock while they reach the object, so
// clearing it at quit waits for the one under way and stops the later ones.
struct Application::Liveness
{
    std::mutex mutex;
    Application* app = nullptr;

    template <class Work> void with(Work work)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (app)
            work(app);
    }
    // Runs work(app) on the GUI thread, unless the object is gone by then.
    template <class Work> void post(Work work)
    {
        with([&work](Application* target) {
            QMetaObject::invokeMethod(target, [target, work] { work(target); }, Qt::QueuedConnection);
        });
    }
    static void post(const std::weak_ptr<Liveness>& weak, const std::function<void(Application*)>& work)
    {
        if (const auto alive = weak.lock())
            alive->post(work);
    }
};

namespace {

std::atomic<bool> restarting { false };
// The object whose exit a restart ends; GUI thread.
Application* current = nullptr;
// An update question waits for an open dialog to close; GUI thread.
bool updateQuestionWaiting = false;

} // namespace

Application* Application::instance()
{
    static Application* ins = new Application();
    return ins;
}

Application::Application()
    : Application(Parts())
{
}

Application::Application(const Parts& parts)
    : QSystemTrayIcon(nullptr)
    , session(parts.session ? parts.session : Session::instance())
    , pool(parts.pool ? parts.pool : ThreadPool::instance())
    , parts(parts)
    , liveness(std::make_shared<Liveness>())
{
    restarting = false;
    current = this;
    liveness->app = this;
    mainPage = new MainPageWidget(nullptr);
    loginWidget = new LoginWidget(nullptr);
    trayMenu = new SystemTrayMenu(nullptr);
    setIcon(QIcon(QStringLiteral(":/images/app.ico")));
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QSystemTrayIcon::hide);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Application::slotShutDown);

    wireServices();

    connect(PluginManager::instance(), &PluginManager::sglActivateWindow, this,
        [this] { emit activated(QSystemTrayIcon::DoubleClick); });
    connect(loginWidget, &LoginWidget::sglLoginSuccess, this, &Application::slotLoginSuccess);
    connect(loginWidget, &LoginWidget::sglExit, this, &Application::slotExit);
    connect(mainPage, &MainPageWidget::sglUpdateSuccess, this, [] { updateSuccess(); });

    std::weak_ptr<Liveness> weak = liveness;
    session->setSyncAssetCallback([weak](const protocol::Asset& asset) {
        if (const auto alive = weak.lock())
            alive->with([&asset](Application* app) { app->setMainPageAsset(asset); });
    });

    connect(session, &Session::sglOtherLogin, this, &Application::slotOtherLogin);
    connect(session, &Session::sglOffline, this, &Application::slotOffline);
    connect(this, &QSystemTrayIcon::activated, this, &Application::slotActivated);
    connect(trayMenu, &SystemTrayMenu::sglLogOut, this, &Application::slotLogOut);
    connect(trayMenu, &SystemTrayMenu::sglCheckUpdate, this, &Application::slotCheckUpdate);
    connect(trayMenu, &SystemTrayMenu::sglExit, this, &Application::slotExit);
    connect(trayMenu, &SystemTrayMenu::sglPluginInstall, this, &Application::slotPluginAutoInstall);
    connect(UserDetailWidget::instance(), &UserDetailWidget::sglLogOut, this, &Application::slotLogOut);

    const auto currentWindow = [this]() -> QWidget* {
        if (session->alreadyLogin())
            return mainPage;
        return loginWidget;
    };
    MainWidgetLocator::setLocator(currentWindow);
    Functions::setGetMainWidgetCallback(currentWindow);
    Functions::setContainsUploadTaskCallback([this] { return mainPage->containsUploadTask(); });

    connect(this, &Application::sglUpdateSuccess, this, [] { updateSuccess(); });
    startCronJob();
}

Application::~Application()
{
    slotShutDown();
    if (current == this)
        current = nullptr;
    delete trayMenu;
    delete loginWidget;
    delete mainPage;
}

// The plug-in listener answers from the session and unpacks a waiting script
// update before it installs the plug-in; finished downloads open their folder
// on the desktop.
void Application::wireServices()
{
    PluginManager::setAccountSource(PluginManager::AccountSource::of(session));
    PluginManager::instance()->setScriptUpdateUnpacker(&Functions::unzipScriptsUpdatePackage);
    // The desktop's opener is run and watched by the client, so that one
    // that fails is told of. An unpacked result's folder that does not open
    // is only logged: no box comes over whatever the user does meanwhile.
    DesktopOpener::instance()->install();
    transmit::FolderOpener::setHandler([](const QString& path) { Utils::openDir(path); });
    PluginManager::instance()->startPluginListener();
    tidyInterruptedUnpacks();
}

// Before any unpacking, what an unpacking cut short by the client's end left
// is finished or undone; files of the user's that stay in its hidden work
// folder are told of once, over the main window (not over the log-in window,
// which goes while the notice would still lie there).
void Application::tidyInterruptedUnpacks()
{
    const std::weak_ptr<Liveness> weak = liveness;
    transmit::InterruptedUnpacks::setNotice([weak](const QString& folder, const std::function<void()>& told) {
        Liveness::post(weak, [folder, told](Application* app) {
            const QPointer<MainPageWidget> over = app->mainPage;
            app->tellOverMainWindow([folder, told, over] {
                // Untold when the client ends first: the next start tells.
                if (!over)
                    return;
                MessageDialog::warning(transmit::InterruptedUnpacks::noticeTitle(),
                    transmit::InterruptedUnpacks::noticeText(folder), over);
                told();
            });
        });
    });
    TaskDownloader::UnzipQueue->push(transmit::InterruptedUnpacks::atStart());
}

void Application::tellOverMainWindow(const std::function<void()>& tell)
{
    if (loggedIn)
        AfterExposed::run(mainPage, [tell] { AfterDialogs::run(tell); });
    else
        toldAfterLogIn.push_back(tell);
}

void Application::slotShutDown()
{
    if (!liveness)
        return;
    session->setSyncAssetCallback(nullptr);
    {
        std::lock_guard<std::mutex> lock(liveness->mutex);
        liveness->app = nullptr;
    }
    if (cronJob)
        cronJob->stop();
    transmit::FolderOpener::setHandler(nullptr);
    DesktopOpener::instance()->uninstall();
    transmit::InterruptedUnpacks::setNotice(nullptr);
    MainWidgetLocator::setLocator(nullptr);
    Functions::setGetMainWidgetCallback(nullptr);
    Functions::setContainsUploadTaskCallback(nullptr);
    PluginManager::setAccountSource(PluginManager::AccountSource());
    liveness.reset();
}

void Application::exec()
{
    loginWidget->startLogin();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        LOG(WARNING) << "系统托盘不可用，客户端在没有托盘图标的情况下运行";
    show();
}

bool Application::activateWindow()
{
    return PluginManager::activateWindow();
}

void Application::startCronJob()
{
    if (cronJob)
        return;
    std::weak_ptr<Liveness> weak = liveness;
    const auto onUpdate = [weak] {
        if (const auto alive = weak.lock())
            alive->with([](Application* app) { emit app->sglUpdateSuccess(); });
    };
    cronJob = parts.cronRound ? std::make_shared<CronJob>(onUpdate, parts.cronPauses, parts.cronRound)
                              : std::make_shared<CronJob>(onUpdate, parts.cronPauses, &CronJob::maintain);
    const std::shared_ptr<CronJob> job = cronJob;
    pool->post([job] { job->run(); });
}

void Application::restart()
{
    if (restarting.exchange(true))
        return;
    LOG(ERROR) << "重启程序";
    const QString launcher = AppPaths::programPath(QStringLiteral("Vantrel.exe"));
    if (!QProcess::startDetached(launcher, { QStringLiteral("restart") })) {
        // The client ends all the same: the session may have stopped, and a
        // start by hand only reaches a fresh client once this one is gone.
        LOG(ERROR) << "启动失败: " << launcher.toStdString();
        MessageDialog::error(QStringLiteral("重启失败"), QStringLiteral("无法启动Vantrel，请手动重新打开客户端。"));
    }
    quit();
}

void Application::quit()
{
    // Work still running may keep the process some seconds more (an upload
    // ending): the windows and the icon go at once, so that the client is
    // gone from the screen when the user ends it.
    if (current)
        current->hide();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    if (current && current->parts.quit)
        current->parts.quit();
    else
        QCoreApplication::exit(0);
}

void Application::updateSuccess()
{
    if (restarting || updateQuestionWaiting)
        return;
    if (QApplication::activeModalWidget()) {
        // Not laid over another dialog: asked once that one has closed.
        LOG(INFO) << "更新提示等待对话框关闭";
        updateQuestionWaiting = true;
        AfterDialogs::run([] {
            updateQuestionWaiting = false;
            updateSuccess();
        });
        return;
    }
    if (QuestionDialog::question(QStringLiteral("更新成功"), QStringLiteral("Vantrel客户端更新包下载完成"),
            QStringLiteral("重启后Vantrel后再重启3dsMax即可生效，您确定要现在重启Vantrel吗。")))
        restart();
}

void Application::setMainPageAsset(const protocol::Asset& asset)
{
    LOG(WARNING) << "刷新资产";
    const AssetRecords records = AssetRecords::build(asset, Session::getCpuCoreNumberMayCostMap());
    UserDetailWidget::instance()->setUserDetail(records.account);
    mainPage->setUserDetail(records.account);
    mainPage->setCustomerQR(records.customerQrUrl);
    mainPage->setMayArrears(session->setMayCost(records.mayCost));
    mainPage->setTask(records.underway, records.completed);
}

void Application::slotLoginSuccess()
{
    if (loggedIn)
        return;
    loggedIn = true;
    LOG(INFO) << "获取资产";
    const protocol::Asset asset = session->getAsset();
    setMainPageAsset(asset);
    loadAccountExtras();
    loginWidget->hide();
    mainPage->showWindow();
    for (const std::function<void()>& tell : std::exchange(toldAfterLogIn, {}))
        tellOverMainWindow(tell);
}

// The lucky-draw count and the notices come from the network: asked on the
// pool, shown when they arrive; the lucky-draw button waits for its count.
void Application::loadAccountExtras()
{
    LOG(INFO) << "获取大转盘抽奖次数";
    mainPage->refreshLuckyDrawRemaining(session, pool);
    const std::weak_ptr<Liveness> weak = liveness;
    Session* const source = session;
    pool->post([weak, source] {
        LOG(INFO) << "获取广告消息";
        QMap<QString, QString> horn;
        QMap<QString, QString> adverts;
        if (!source->getNewsMessage(horn, adverts))
            return;
        Liveness::post(weak, [horn, adverts](Application* app) {
            app->mainPage->setHornMsg(horn);
            app->mainPage->setAdvMsg(adverts);
        });
    });
}

void Application::slotRefreshAsset(const protocol::Asset& asset)
{
    setMainPageAsset(asset);
}

void Application::warnAndRestart(const QString& text)
{
    // Both signals may come in a row; one warning is enough.
    if (warnedOffline)
        return;
    warnedOffline = true;
    MessageDialog::warning(QStringLiteral("下线通知"), text);
    restart();
}

void Application::slotOtherLogin()
{
    warnAndRestart(QStringLiteral("您的账户在其他客户端登录或网络状态不佳，导致掉线，请重新登录客户端。"));
}

void Application::slotOffline()
{
    warnAndRestart(QStringLiteral("网络状态不佳，请重新登录客户端。"));
}

void Application::slotActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        trayMenu->showMenu();
        break;
    case QSystemTrayIcon::DoubleClick:
        if (session->getUserId() == -1)
            loginWidget->startLogin();
        else
            mainPage->showWindow();
        break;
    default:
        break;
    }
}

void Application::slotLogOut()
{
    const QString message = Functions::containsUploadTask()
        ? QStringLiteral("当前有任务正在上传，退出登录后任务将直接失败。")
        : QStringLiteral("Vantrel将退出登录，并重新启动。");
    if (QuestionDialog::question(QStringLiteral("您确定要退出登录吗？"), QString(), message))
        restart();
}

void Application::slotExit()
{
    if (Functions::containsUploadTask()
        && !QuestionDialog::question(QStringLiteral("您确定要退出吗？"), QString(),
            QStringLiteral("当前有任务正在上传，退出后任务将直接失败。")))
        return;
    LOG(ERROR) << "退出程序";
    quit();
}

void Application::slotPluginAutoInstall()
{
    mainPage->pluginAutoInstall();
}

// The check downloads what it finds: it runs on the pool, and the menu entry
// waits for its outcome.
void Application::slotCheckUpdate()
{
    auto* entry = trayMenu->findChild<QAbstractButton*>(QStringLiteral("btnCheckUpdate"));
    if (entry && !entry->isEnabled())
        return;
    if (entry)
        entry->setEnabled(false);
    const std::weak_ptr<Liveness> weak = liveness;
    const auto check = parts.checkUpdate ? parts.checkUpdate : &Functions::checkUpdateOutcome;
    pool->post([weak, check] {
        const Functions::UpdateOutcome outcome = check();
        Liveness::post(weak, [outcome](Application* app) {
            if (auto* button = app->trayMenu->findChild<QAbstractButton*>(QStringLiteral("btnCheckUpdate")))
                button->setEnabled(true);
            app->showUpdateOutcome(outcome);
        });
    });
}

void Application::showUpdateOutcome(Functions::UpdateOutcome outcome)
{
    if (UpdateOutcomeNotice::fetched(outcome))
        emit sglUpdateSuccess();
}
