#include "app_fixture.h"
#include "folder_opener.h"
#include "functions.h"
#include "log_capture.h"
#include "login_widget.h"
#include "main_page_widget.h"
#include "main_widget_locator.h"
#include "message_dialog.h"
#include "plugin_manager.h"
#include "settings.h"
#include "system_tray_menu.h"
#include "task_downloader.h"
#include "task_queue.h"
#include "task_unzip.h"
#include "test_env.h"
#include "unpack_folders.h"
#include "zipper.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Accepts every modal dialog that opens while it lives and keeps the label
// texts of each, joined by new lines.
class EveryDialog
{
public:
    EveryDialog()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QDialog* dialog = modalDialogOnTop();
            if (!dialog)
                return;
            QStringList shown;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    shown << label->text();
            texts << shown.join('\n');
            owners << dialog->parentWidget();
            dialog->accept();
        });
        timer.start();
    }

    QStringList texts;
    QList<QWidget*> owners;

private:
    QTimer timer;
};

} // namespace

TEST_F(AppTest, PluginAsksForTheLoggedInUser)
{
    const auto askLogin = [] {
        QProcess plugin;
        plugin.start(TestEnv::binDir() + "/max_plugin_standin", { "login" });
        EXPECT_TRUE(TestEnv::waitUntil([&] { return plugin.state() == QProcess::NotRunning; }));
        return QJsonDocument::fromJson(plugin.readAllStandardOutput()).object();
    };
    EXPECT_EQ(askLogin().value("is_login").toBool(), false);
    logIn();
    const QJsonObject answer = askLogin();
    EXPECT_EQ(answer.value("is_login").toBool(), true);
    EXPECT_EQ(answer.value("user_id").toInt(), world->session().getUserId());
}

TEST_F(AppTest, MainWindowAndUploadQuestionFollowTheLogin)
{
    EXPECT_EQ(Functions::getCurrentMainWidget(), app->loginWindow());
    EXPECT_EQ(MainWidgetLocator::currentMainWidget(), app->loginWindow());
    EXPECT_FALSE(Functions::containsUploadTask());
    LogCapture log;
    logIn();
    // A second report of the same login changes nothing.
    QMetaObject::invokeMethod(app.get(), "slotLoginSuccess");
    EXPECT_EQ(log.lines().filter("获取资产").size(), 1);
    EXPECT_EQ(Functions::getCurrentMainWidget(), app->mainPageWidget());
    EXPECT_EQ(MainWidgetLocator::currentMainWidget(), app->mainPageWidget());
    EXPECT_TRUE(isShown(app->mainPageWidget()));
    EXPECT_FALSE(isShown(app->loginWindow()));

    // Quitting clears what the windows left with the other parts.
    app.reset();
    EXPECT_EQ(Functions::getCurrentMainWidget(), nullptr);
    EXPECT_EQ(MainWidgetLocator::currentMainWidget(), nullptr);
    int userId = 0;
    EXPECT_FALSE(PluginManager::isLogin(userId));
}

TEST_F(AppTest, SnapshotsReachTheMainPage)
{
    logIn();
    auto* nickname = app->mainPageWidget()->findChild<QLabel*>("labUserNickname");
    ASSERT_NE(nickname, nullptr);
    EXPECT_TRUE(TestEnv::waitUntil(
        [&] { return nickname->text() == world->account().nickName; }));
    // A poll after quit reaches no window.
    app.reset();
    world->session().syncAssetNow();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return world->recorded("rpcSyncAssert").size() >= 2; }));
}

// With "auto_open_dir" on, an unpacked result opens its folder on the desktop
// through the handler the client set; after quit nothing opens.
TEST_F(AppTest, UnpackedResultsOpenTheirFolderOnTheDesktop)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    Settings::instance()->setAutoOpenDir(true);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const auto unpack = [](const QString& taskId) {
        const QString source = TestEnv::freshDir("rendered");
        QFile image(source + "/Cam01.png");
        EXPECT_TRUE(image.open(QIODevice::WriteOnly));
        image.write("png");
        image.close();
        const QString archive = TestEnv::freshDir("save") + "/" + taskId + ".7z";
        EXPECT_TRUE(Zipper(archive, source + "/*").compress());
        TaskUnzip task(taskId.toStdString());
        task.zipPath = archive.toStdString();
        FileIdentity written;
        EXPECT_TRUE(FileIdentity::at(AT_FDCWD, QFile::encodeName(archive).constData(), 0, written));
        task.downloaded = written;
        task.taskName = "scene";
        task.camera = "Cam01";
        task.exec();
        QString folder;
        EXPECT_TRUE(Settings::instance()->getDownloadRecord(taskId, folder));
        return folder;
    };

    const QString folder = unpack("task-1");
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !catcher.urls.isEmpty(); }));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(), QUrl::fromLocalFile(folder));

    app.reset();
    unpack("task-2");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(catcher.urls.size(), 1) << "no handler after quit";
    QDesktopServices::unsetUrlHandler("file");
    Settings::instance()->setAutoOpenDir(false);
}

namespace {

// Notes that every task pushed on the queue before it has run.
class QueueMark : public TaskQueue::Task
{
public:
    std::string getTaskId() const override { return "queue-mark"; }
    void exec() override { reached = true; }
    void kill() override { }
    std::atomic<bool> reached { false };
};

// Waits until the unpack queue has run what it was given so far, and the
// GUI thread has handled what that posted.
bool unpackQueueRan()
{
    const auto mark = std::make_shared<QueueMark>();
    if (!TaskDownloader::UnzipQueue->push(mark))
        return false;
    const bool ran = TestEnv::waitUntil([&mark] { return mark->reached.load(); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return ran;
}

} // namespace

// An unpacking cut short by the client's end left files of the user's in its
// hidden work folder that the next start cannot put back (a folder of his
// has their name by now): that start tells him once, over the main window
// once the log-in has shown it (never over the log-in window, which goes),
// in words that name the folder; the start after it says nothing more, and
// the files stay where they are.
TEST_F(AppTest, FilesOfTheUsersLeftInAWorkFolderAreToldOfOnce)
{
    app.reset();
    const QString saveDir = QDir(TestEnv::freshDir("told_save")).canonicalPath();
    QString error;
    std::unique_ptr<transmit::UnpackFolders> cut
        = transmit::UnpackFolders::open(saveDir + "/told00000001", QString(), saveDir, error);
    ASSERT_TRUE(cut) << error.toStdString();
    const QStringList made = QDir(saveDir).entryList({ ".told00000001.unpacking-*" }, QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(made.size(), 1);
    const QString work = saveDir + "/" + made.front();
    cut.reset();
    const QString kept = work + "/replaced/Cam01.png";
    ASSERT_TRUE(QDir().mkpath(work + "/replaced"));
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the user's old picture");
    file.close();
    ASSERT_TRUE(QDir().mkpath(saveDir + "/Cam01.png"));
    EveryDialog dialogs;

    app = std::make_unique<Application>(parts);
    ASSERT_TRUE(unpackQueueRan());
    EXPECT_TRUE(dialogs.texts.isEmpty()) << "over the log-in window: " << dialogs.texts.join('|').toStdString();
    logIn();
    ASSERT_TRUE(TestEnv::waitUntil([&dialogs] { return !dialogs.texts.isEmpty(); }));
    // A name wider than the box's line is broken where the line is full.
    const QString told = QString(dialogs.texts.front()).remove(QLatin1Char('\n'));
    EXPECT_TRUE(told.contains(made.front()) && told.contains(saveDir)) << dialogs.texts.front().toStdString();
    EXPECT_EQ(dialogs.owners.front(), app->mainPageWidget());
    app.reset();
    app = std::make_unique<Application>(parts);
    ASSERT_TRUE(unpackQueueRan());
    logIn();
    QCoreApplication::processEvents();

    EXPECT_EQ(dialogs.texts.size(), 1) << dialogs.texts.join("\n---\n").toStdString();
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(AppTest, LoggedInElsewhereRestartsThroughTheLauncher)
{
    logIn();
    DialogAnswer answer(false); // closing the warning does not keep the client
    std::unique_ptr<Session> elsewhere = world->makeSession();
    QString error;
    ASSERT_TRUE(elsewhere->login(world->account().phone, world->account().password, error));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return launcherStarts().size() == 1; }));
    EXPECT_TRUE(answer.text().contains("您的账户在其他客户端登录或网络状态不佳"));
    EXPECT_EQ(launcherStarts(), QStringList { "restart" });
}

TEST_F(AppTest, ThirtyFailedPollsRestartThroughTheLauncher)
{
    logIn();
    DialogAnswer answer(true);
    world->setFaults({ { "fail", QJsonObject { { "rpcSyncAssert", -1 } } } });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return launcherStarts().size() == 1; }));
    EXPECT_GE(world->recorded("rpcSyncAssert").size(), 30);
    EXPECT_TRUE(answer.text().contains("网络状态不佳，请重新登录客户端。"));
    EXPECT_EQ(launcherStarts(), QStringList { "restart" });
}

TEST_F(AppTest, RestartStartsTheLauncherOnce)
{
    Application::restart();
    Application::restart();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !launcherStarts().isEmpty(); }));
    EXPECT_EQ(launcherStarts(), QStringList { "restart" });
    EXPECT_EQ(quits, 1);
}

// Without a launcher the client says so and ends all the same, so that the
// user's next start is a fresh client: after a log-in elsewhere, a confirmed
// log-out or a direct restart.
TEST_F(AppTest, AMissingLauncherIsReportedAndTheClientStillEnds)
{
    removeLauncher();
    struct Case
    {
        const char* name;
        std::function<void()> cause;
        QStringList dialogs; // a text of each dialog, in order
    };
    const Case cases[] = {
        { "restart", [] { Application::restart(); }, { "无法启动Vantrel" } },
        { "logged in elsewhere", [this] { QMetaObject::invokeMethod(app.get(), "slotOtherLogin"); },
            { "您的账户在其他客户端登录", "无法启动Vantrel" } },
        { "log-out", [this] { emit app->menu()->sglLogOut(); }, { "您确定要退出登录吗？", "无法启动Vantrel" } },
    };
    for (const Case& c : cases) {
        app.reset();
        quits = 0;
        app = std::make_unique<Application>(parts);
        EveryDialog dialogs;
        c.cause();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return quits == 1; })) << c.name;
        ASSERT_EQ(dialogs.texts.size(), c.dialogs.size()) << c.name;
        for (int i = 0; i < c.dialogs.size(); ++i)
            EXPECT_TRUE(dialogs.texts[i].contains(c.dialogs[i])) << c.name << ": " << dialogs.texts[i].toStdString();
        EXPECT_TRUE(launcherStarts().isEmpty()) << c.name;
    }
}

TEST_F(AppTest, ExitAsksOnlyWhileAnUploadRuns)
{
    {
        DialogAnswer answer(true);
        emit app->menu()->sglExit();
        EXPECT_EQ(quits, 1);
        EXPECT_FALSE(answer.answered()) << "no question without an upload";
    }
    Functions::setContainsUploadTaskCallback([] { return true; });
    app->loginWindow()->show();
    app->show();
    {
        DialogAnswer answer(false);
        emit app->menu()->sglExit();
        EXPECT_EQ(quits, 1) << "declined: the client keeps running";
        EXPECT_TRUE(answer.text().contains("当前有任务正在上传，退出后任务将直接失败。"));
        EXPECT_TRUE(app->loginWindow()->isVisible() && app->isVisible());
    }
    {
        DialogAnswer answer(true);
        emit app->loginWindow()->sglExit();
        EXPECT_EQ(quits, 2);
        EXPECT_TRUE(answer.text().contains("您确定要退出吗？"));
        // The upload may keep the process a while: nothing of it stays shown.
        EXPECT_FALSE(app->loginWindow()->isVisible());
        EXPECT_FALSE(app->isVisible()) << "the tray icon";
    }
    EXPECT_TRUE(launcherStarts().isEmpty());
}

TEST_F(AppTest, LogOutAsksAndRestartsOnlyWhenConfirmed)
{
    {
        DialogAnswer answer(false);
        emit app->menu()->sglLogOut();
        EXPECT_TRUE(answer.text().contains("Vantrel将退出登录，并重新启动。"));
        EXPECT_TRUE(launcherStarts().isEmpty());
    }
    Functions::setContainsUploadTaskCallback([] { return true; });
    DialogAnswer answer(true);
    emit app->menu()->sglLogOut();
    EXPECT_TRUE(answer.text().contains("退出登录后任务将直接失败"));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return launcherStarts() == QStringList { "restart" }; }));
}

// Offscreen, like a desktop without a tray host: the client says so and
// shows its login window all the same.
TEST_F(AppTest, StartsWithoutATrayHost)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    LogCapture log;
    app->exec();
    EXPECT_TRUE(isShown(app->loginWindow()));
    EXPECT_TRUE(log.mentions("系统托盘不可用"));
}

TEST_F(AppTest, TrayActivationReasons)
{
    emit app->activated(QSystemTrayIcon::Trigger);
    emit app->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(isShown(app->menu()));
    EXPECT_FALSE(isShown(app->loginWindow()));
    EXPECT_FALSE(isShown(app->mainPageWidget()));

    emit app->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(isShown(app->menu()));
    EXPECT_EQ(app->menu()->size(), QSize(232, 262));
    app->menu()->hide();

    emit app->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(isShown(app->loginWindow()));
    EXPECT_FALSE(isShown(app->mainPageWidget()));

    logIn();
    app->mainPageWidget()->hide();
    // A second copy's command 100 acts as the double click.
    emit PluginManager::instance()->sglActivateWindow();
    EXPECT_TRUE(isShown(app->mainPageWidget()));
}

TEST_F(AppTest, TrayMenuEntriesHideTheMenuAndReachTheirHandlers)
{
    SystemTrayMenu* menu = app->menu();
    const QList<QPair<QString, QString>> entries {
        { "btnPluginInstall", "插件修复" },
        { "btnCheckUpdate", "检测更新" },
        { "btnLogOut", "切换账号" },
        { "btnExit", "退出        " },
    };
    for (const auto& entry : entries) {
        auto* button = menu->findChild<QPushButton*>(entry.first);
        ASSERT_NE(button, nullptr) << entry.first.toStdString();
        EXPECT_EQ(button->text(), entry.second);
        EXPECT_FALSE(button->icon().isNull());
    }

    // Switching account, declined: the menu is gone, nothing restarts.
    menu->showMenu();
    DialogAnswer answer(false);
    menu->findChild<QPushButton*>("btnLogOut")->click();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(answer.text().contains("您确定要退出登录吗？"));
    EXPECT_TRUE(launcherStarts().isEmpty());
}

// The tray menu lies above and left of the cursor, 227 left of it and 267
// above, and is moved only as far as it must to lie wholly on the screen.
TEST(TrayMenuPlacement, AtItsPlaceMovedOnlyOntoTheScreen)
{
    const QSize menu(232, 262);
    const QRect screen(0, 0, 1600, 1000);
    const QRect right(1600, 0, 1280, 1024);
    const struct
    {
        QPoint cursor;
        QRect screen;
        QPoint corner;
    } cases[] = {
        { { 1000, 800 }, screen, { 773, 533 } }, // room everywhere: at its place
        { { 1580, 984 }, screen, { 1353, 717 } }, // over a taskbar at the bottom: at its place
        { { 227, 267 }, screen, { 0, 0 } }, // just fits at the top-left corner
        { { 1580, 16 }, screen, { 1353, 0 } }, // tray at the top: down to the screen's top only
        { { 1599, 999 }, screen, { 1368, 732 } }, // bottom-right corner: left by 4
        { { 10, 900 }, screen, { 0, 633 } }, // tray at the left edge
        { { 5, 5 }, screen, { 0, 0 } }, // top-left corner
        { { 1610, 20 }, right, { 1600, 0 } }, // a second screen at the right
        { { 2870, 1010 }, right, { 2643, 743 } }, // near its bottom-right corner: at its place
        { { 100, 100 }, QRect(0, 0, 200, 150), { 0, 0 } }, // a screen smaller than the menu
    };
    for (const auto& c : cases) {
        const QPoint corner = SystemTrayMenu::menuPosition(c.cursor, menu, c.screen);
        EXPECT_EQ(corner, c.corner) << c.cursor.x() << "," << c.cursor.y();
        if (c.screen.width() >= menu.width()) {
            EXPECT_TRUE(c.screen.contains(QRect(corner, menu))) << c.cursor.x() << "," << c.cursor.y();
        }
    }
}

// The tray menu's update check: each outcome of a check on the pool in its
// own words; a package that failed its check is no unreachable server. A
// check that failed behind a proxy names the proxy, never its credentials.
TEST(AppUpdateCheck, EachOutcomeInItsOwnWords)
{
    struct Case
    {
        Functions::UpdateOutcome outcome;
        const char* shows;
        const char* never;
        const char* proxy = nullptr; // http_proxy
    };
    const Case cases[] = {
        { Functions::UpdateOutcome::NothingNew, "当前客户端处于最新版本", "更新成功" },
        { Functions::UpdateOutcome::Failed, "检查更新失败", "代理服务器" },
        { Functions::UpdateOutcome::Failed, "代理服务器: http://127.0.0.1:3128", "s3cret",
            "http://vantrel:s3cret@127.0.0.1:3128" },
        { Functions::UpdateOutcome::Refused, "下载的更新包未通过校验", "无法连接更新服务器" },
        { Functions::UpdateOutcome::Fetched, "Vantrel客户端更新包下载完成", "当前客户端处于最新版本" },
    };
    for (const Case& c : cases) {
        const TestEnv::ScopedEnv proxy("http_proxy", c.proxy ? c.proxy : "");
        const TestEnv::ScopedEnv secureProxy("https_proxy", "");
        const TestEnv::ScopedEnv upperSecureProxy("HTTPS_PROXY", "");
        SessionWorld world;
        setServiceConfig("UPDATE_BASE_URL", "https://upd.vtl.test");
        Application::Parts parts;
        parts.session = &world.session();
        parts.pool = SessionWorld::pool();
        parts.cronRound = [] { return false; };
        parts.checkUpdate = [&c] { return c.outcome; };
        parts.quit = [] {};
        Application app(parts);
        DialogAnswer answer(false); // the restart question declined
        emit app.menu()->sglCheckUpdate();
        auto* entry = app.menu()->findChild<QPushButton*>("btnCheckUpdate");
        EXPECT_FALSE(entry->isEnabled()) << "no second check while one runs";
        ASSERT_TRUE(TestEnv::waitUntil([&] { return answer.answered(); })) << c.shows;
        EXPECT_TRUE(answer.text().contains(c.shows)) << answer.text().toStdString();
        EXPECT_FALSE(answer.text().contains(c.never)) << answer.text().toStdString();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return entry->isEnabled(); }));
    }
}

// The periodic job asks about an update it fetched; while a warning is
// open, the question waits for it to close and is then asked once.
TEST(AppCronJob, FetchedUpdateAsksToRestartOnceTheOpenDialogHasClosed)
{
    SessionWorld world;
    Application::Parts parts;
    parts.session = &world.session();
    parts.pool = SessionWorld::pool();
    parts.cronPauses = { std::chrono::milliseconds(10), std::chrono::hours(1) };
    parts.quit = [] {};
    std::atomic<int> rounds { 0 };
    parts.cronRound = [&rounds] {
        ++rounds;
        return true;
    };
    LogCapture log;
    const QString warningText = "网络状态不佳，请重新登录客户端。";
    QWidget* warning = nullptr;
    QWidget* laidOver = nullptr;
    // Closes the warning once the round's update has reached the client. Any
    // other dialog while the warning is open is the fault looked for: it is
    // declined and the warning closed at once, so that the test ends instead
    // of waiting inside a dialog nobody answers.
    QTimer closer;
    closer.setInterval(10);
    QDeadlineTimer giveUp(std::chrono::seconds(30));
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!open)
            return;
        bool isWarning = false;
        for (QLabel* label : open->findChildren<QLabel*>())
            isWarning = isWarning || label->text() == warningText;
        if (!isWarning) {
            laidOver = open;
            open->reject();
            return;
        }
        warning = open;
        const bool waiting = log.mentions("更新提示等待对话框关闭");
        if (!waiting && !laidOver && !giveUp.hasExpired())
            return;
        EXPECT_TRUE(waiting) << "the update reached the client while the warning was open";
        closer.stop();
        open->accept();
    });
    closer.start();
    Application app(parts);
    MessageDialog::warning("下线通知", warningText);
    ASSERT_NE(warning, nullptr);
    ASSERT_EQ(laidOver, nullptr) << "no question over the warning";

    DialogAnswer answer(false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return answer.answered(); }));
    EXPECT_TRUE(answer.text().contains("更新成功"));
    EXPECT_EQ(rounds, 1);
}

#include "test_application.moc"
