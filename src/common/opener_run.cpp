#include "opener_run.h"

#include "child_arguments.h"
#include "child_spawn.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// In the child, before its exec: out of the client's session, so that
// neither the client's end nor its terminal's signals reach the opener.
void leaveSession(const void*)
{
    ::setsid();
}

QString errnoText(const char* call, int error)
{
    return QString::fromLatin1(call) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

OpenerRun* OpenerRun::start(const QString& program, const QStringList& arguments, std::chrono::milliseconds watch,
    QObject* parent, QString& error)
{
    const ChildArguments argv(program, arguments);

    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        error = errnoText("open /dev/null", errno);
        return nullptr;
    }
    const pid_t child = ChildSpawn::start(argv.path(), argv.argv(), { null, null, null }, &leaveSession, nullptr);
    const int spawnError = errno;
    ::close(null);
    if (child < 0) {
        error = errnoText("execve", spawnError);
        return nullptr;
    }
    return new OpenerRun(program, child, watch, parent);
}

OpenerRun::OpenerRun(const QString& program, pid_t pid, std::chrono::milliseconds watch, QObject* parent)
    : QObject(parent)
    , name(QFileInfo(program).fileName())
    , pid(pid)
{
    watchTimer.setSingleShot(true);
    connect(&watchTimer, &QTimer::timeout, this, &OpenerRun::slotWatchOver);
    pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        // A kernel without pidfds: the run cannot be watched, so it counts
        // as a success, and a thread of its own reaps it.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }).detach();
        phase = Phase::Over;
        QTimer::singleShot(0, this, [this] {
            emit sglWatchOver();
            deleteLater();
        });
        return;
    }
    notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &OpenerRun::slotEnded);
    watchTimer.start(watch);
}

OpenerRun::~OpenerRun()
{
    // The notifier goes before the descriptor it watches.
    delete notifier;
    if (pidFd >= 0)
        ::close(pidFd);
}

void OpenerRun::slotEnded()
{
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) { }
    if (reaped == 0)
        return; // not yet
    notifier->setEnabled(false);
    deleteLater();
    const Phase was = phase;
    endWatch(Phase::Over);
    // A status someone else took (reaped < 0) tells nothing: no failure.
    if (reaped < 0)
        return;
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (was == Phase::Watched && failed)
        emit sglFailed(endText(status));
    else if (was == Phase::HandedOver)
        emit sglEndedLate(endText(status), failed);
}

void OpenerRun::slotWatchOver()
{
    endWatch(Phase::HandedOver);
}

void OpenerRun::endWatch(Phase next)
{
    const bool wasWatched = phase == Phase::Watched;
    phase = next;
    if (!wasWatched)
        return;
    watchTimer.stop();
    emit sglWatchOver();
}

QString OpenerRun::endText(int status) const
{
    if (WIFSIGNALED(status))
        return name + QStringLiteral(" 被信号 %1 结束").arg(WTERMSIG(status));
    return name + QStringLiteral(" 退出码 %1").arg(WEXITSTATUS(status));
}
