#pragma once

#include "cron_job.h"
#include "functions.h"

#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

class LoginWidget;
class MainPageWidget;
class Session;
class SystemTrayMenu;

namespace ThreadPool {
class Pool;
}
namespace protocol {
class Asset;
}

// The tray icon and the client's one central object: it owns the main page,
// the login window and the tray menu, wires them to the session, the plug-in
// listener and the global functions, runs the periodic maintenance, and turns
// tray clicks, log-out, a log-in elsewhere, a lost connection and downloaded
// updates into windows, dialogs, the exit and the restart through the
// launcher. Lives on the GUI thread until the process ends.
class Application : public QSystemTrayIcon
{
    Q_OBJECT

public:
    // What the object works with. The client takes the process's own
    // session and pool and the real maintenance; tests shorten and replace.
    struct Parts
    {
        Session* session = nullptr; // null: Session::instance()
        ThreadPool::Pool* pool = nullptr; // null: ThreadPool::instance()
        CronJob::Pauses cronPauses;
        CronJob::Round cronRound; // empty: the log upload and update check
        std::function<Functions::UpdateOutcome()> checkUpdate; // empty: Functions::checkUpdateOutcome
        std::function<void()> quit; // empty: end the event loop with 0
    };

    // The client's object, created by the first call.
    static Application* instance();
    // The client's own parts.
    Application();
    explicit Application(const Parts& parts);
    ~Application() override;

    // Shows the login window (logging in by itself when so set) and the icon.
    void exec();
    // A second copy asks the running one to come forward; false when none answered.
    static bool activateWindow();
    // Posts the periodic job to the pool; later calls do nothing.
    void startCronJob();
    // Hands the client over to the launcher, which starts it again, and ends
    // the client. A launcher that cannot be started is reported before the
    // client ends; a second call while one is under way does nothing.
    static void restart();
    // Asks whether to restart now for a downloaded update; while another
    // dialog is open, once it has closed.
    static void updateSuccess();
    // Turns a snapshot into the windows' records; any thread.
    void setMainPageAsset(const protocol::Asset& asset);

    MainPageWidget* mainPageWidget() const { return mainPage; }
    LoginWidget* loginWindow() const { return loginWidget; }
    SystemTrayMenu* menu() const { return trayMenu; }

signals:
    void sglUpdateSuccess();

private slots:
    void slotLoginSuccess();
    void slotRefreshAsset(const protocol::Asset& asset);
    void slotOtherLogin();
    void slotOffline();
    void slotActivated(QSystemTrayIcon::ActivationReason reason);
    void slotLogOut();
    void slotExit();
    void slotPluginAutoInstall();
    void slotCheckUpdate();
    // Before the windows go: no callback, job or poll reaches them after this.
    void slotShutDown();

private:
    struct Liveness;

    void wireServices();
    void tidyInterruptedUnpacks();
    // Runs `tell` over the main window once it is on the screen and no
    // dialog is open; before the log-in, once the log-in has shown it.
    void tellOverMainWindow(const std::function<void()>& tell);
    void loadAccountExtras();
    void showUpdateOutcome(Functions::UpdateOutcome outcome);
    void warnAndRestart(const QString& text);
    // Ends the client's event loop with 0.
    static void quit();

    Session* const session;
    ThreadPool::Pool* const pool;
    const Parts parts;
    MainPageWidget* mainPage;
    LoginWidget* loginWidget;
    SystemTrayMenu* trayMenu;
    std::shared_ptr<Liveness> liveness;
    std::shared_ptr<CronJob> cronJob;
    bool loggedIn = false;
    bool warnedOffline = false;
    std::vector<std::function<void()>> toldAfterLogIn;
};
