/*
 * Finds, ends and starts the tray client through its one absolute path, which path() supplies to
 * the other methods.
 */
#include "client_program.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/process_control.h"

#include <QElapsedTimer>
#include <QThread>

QString ClientProgram::path()
{
    return AppPaths::programPath(QStringLiteral("VantrelSystemTrayIcon.exe"));
}

bool ClientProgram::inUse()
{
    return Filepath::fileBeingUsed(path());
}

void ClientProgram::end(int maxWaitMs)
{
    const QString client = path();
    // With nothing killed there is nothing to wait for.
    if (ProcessControl::killByExecutable(client) == 0)
        return;
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms and also returns when the time is up, so returning does not prove that the
    // client is gone.
    while (ProcessControl::isExecutableRunning(client) && timer.elapsed() < maxWaitMs)
        QThread::msleep(20);
}

bool ClientProgram::start(const QStringList& arguments)
{
    return ProcessControl::startElevated(path(), arguments);
}
