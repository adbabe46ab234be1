#include "child_process.h"

#include <csignal>
#include <sys/types.h>

ChildProcess::ChildProcess(const QString& program)
    : path(program)
{
    process.setProgram(path);
    process.setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
}

ChildProcess::~ChildProcess()
{
    // A child still running is ended by the QProcess; what it prints then
    // must not reach a handler that is gone.
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
}

ChildProcess::Outcome ChildProcess::run(
    const QStringList& arguments, const OutputHandler& onOutput, const QByteArray& input)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (killed)
            return Outcome::Ended;
    }
    handler = onOutput;
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        handler = nullptr;
        return Outcome::StartFailed;
    }
    // Beyond input nobody answers the child's questions: one that asks (an
    // archiver wanting a password) reads end-of-file and gives up instead of
    // waiting for good. The channel closes once input has gone out.
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    {
        std::lock_guard<std::mutex> lock(mutex);
        pid = process.processId();
        if (killed)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // waitForFinished() also answers false when the child ended before it was
    // called; only a child still running means the wait itself failed.
    const bool ended = process.waitForFinished(-1) || process.state() == QProcess::NotRunning;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended)
            pid = 0; // reaped: the id may be reused from now on
    }
    readOutput();
    handler = nullptr;
    return ended ? Outcome::Ended : Outcome::WaitFailed;
}

QProcess::ProcessError ChildProcess::error() const
{
    return process.error();
}

QString ChildProcess::errorString() const
{
    return process.errorString();
}

void ChildProcess::kill()
{
    std::lock_guard<std::mutex> lock(mutex);
    killed = true;
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void ChildProcess::readOutput()
{
    const QByteArray chunk = process.readAllStandardOutput();
    if (!chunk.isEmpty() && handler)
        handler(chunk);
}
