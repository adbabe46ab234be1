// The launcher: hands itself over to an elevated copy, lets one such copy
// run, ends the client and the transfer programs on a restart, applies a
// waiting update and starts the client.
#include "client_program.h"
#include "launch_arguments.h"
#include "logger.h"
#include "platform/app_paths.h"
#include "platform/process_control.h"
#include "singleton_program.h"
#include "update_check.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Gives the client time to quit by itself after it started the launcher.
constexpr unsigned long kRestartPauseMs = 1500;
constexpr int kClientEndWaitMs = 3000;

void startSystemTrayIcon(bool restart)
{
    ClientProgram::start(LaunchArguments::clientArguments(restart));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (!LaunchArguments::isElevated(arguments)) {
        ProcessControl::startElevated(
            QCoreApplication::applicationFilePath(), LaunchArguments::elevatedArguments(arguments));
        return 0;
    }

    SingletonProgram singleton(QStringLiteral("Vantrel.exe"));
    if (singleton.isRunning())
        return 0;
    Logger::init(QStringLiteral("updater"), 0);

    const bool restart = LaunchArguments::isRestart(arguments);
    if (restart) {
        QThread::msleep(kRestartPauseMs);
        ClientProgram::end(kClientEndWaitMs);
        // Only this installation's programs: another installation (or
        // checkout) keeps its transfers.
        ProcessControl::killByImageName(QStringLiteral("vtl_*"), AppPaths::appDir());
    }
    UpdateCheck update(AppPaths::appDir(), AppPaths::tempDir());
    if (update.checkUpdate() == UpdateCheck::Outcome::InstallerStarted)
        return 0;
    startSystemTrayIcon(restart);
    return 0;
}
