#include "child_process.h"

#include <atomic>
#include <csignal>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace {

// Only what is safe between fork and exec: system calls.
void setLimit(int resource, qint64 value)
{
    if (value < 0)
        return;
    const struct rlimit bound
    {
        rlim_t(value), rlim_t(value)
    };
    ::setrlimit(resource, &bound);
}

std::atomic<long long> graceMs { 3000 };
// Enough for the archiver's error lines; a chatty child cannot grow it.
constexpr int kKeptErrorBytes = 4096;

// Every ChildProcess of the process, for endAll(). Never destroyed: the end
// of the program is when it is used.
struct LiveChildren
{
    std::mutex mutex;
    std::set<ChildProcess*> all;
    bool ending = false;
};

LiveChildren& live()
{
    static LiveChildren* children = new LiveChildren;
    return *children;
}

} // namespace

void ChildProcess::Process::setupChildProcess()
{
    if (privateFiles)
        ::umask(077);
    const qint64 limit = fileSizeLimit;
    if (limit >= 0) {
        // Ignored, SIGXFSZ no longer ends the child: the write fails with
        // EFBIG, which the child reports. The disposition survives exec.
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit bound
        {
            rlim_t(limit), rlim_t(limit)
        };
        ::setrlimit(RLIMIT_FSIZE, &bound);
    }
    const Confinement& c = confinement;
    setLimit(RLIMIT_AS, c.addressSpaceBytes);
    if (c.cpuSeconds >= 0) {
        // The soft limit's SIGXCPU names the cause; the hard one is the end.
        const struct rlimit cpu
        {
            rlim_t(c.cpuSeconds), rlim_t(c.cpuSeconds) + 1
        };
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
    setLimit(RLIMIT_NOFILE, c.openFiles);
    if (c.sealed) {
        setLimit(RLIMIT_CORE, 0);
        // Whatever the parent holds open without close-on-exec (sockets,
        // files other threads opened) is closed by exec; the toolkit's own
        // pipe still reports a failed exec.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that ended before that call sends no signal any more.
        if (::getppid() != parent)
            ::_exit(127);
    }
}

ChildProcess::ChildProcess(const QString& program)
    : path(program)
{
    process.setProgram(path);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { readErrors(); });
    std::lock_guard<std::mutex> lock(live().mutex);
    killed = live().ending;
    live().all.insert(this);
}

ChildProcess::~ChildProcess()
{
    {
        std::lock_guard<std::mutex> lock(live().mutex);
        live().all.erase(this);
    }
    // A child still running is ended by the QProcess; what it prints then
    // must not reach a handler that is gone.
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    markFinished();
    if (watcher.joinable())
        watcher.join();
}

void ChildProcess::setPrivateFiles(bool on)
{
    process.privateFiles = on;
}

void ChildProcess::setFileSizeLimit(qint64 bytes)
{
    process.fileSizeLimit = bytes;
}

void ChildProcess::setConfinement(const Confinement& confinement)
{
    process.confinement = confinement;
    process.parent = ::getpid();
}

void ChildProcess::setErrorHandler(OutputHandler onErrors)
{
    errorHandler = std::move(onErrors);
}

void ChildProcess::setStopGrace(std::chrono::milliseconds grace)
{
    graceMs = grace.count();
}

std::chrono::milliseconds ChildProcess::stopGrace()
{
    return std::chrono::milliseconds(graceMs.load());
}

void ChildProcess::markFinished()
{
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    changed.notify_all();
}

ChildProcess::Outcome ChildProcess::run(
    const QStringList& arguments, const OutputHandler& onOutput, const QByteArray& input)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (killed) {
            finished = true;
            changed.notify_all();
            return Outcome::Ended;
        }
    }
    handler = onOutput;
    errors.clear();
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        handler = nullptr;
        markFinished();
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
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        changed.notify_all();
    }
    // waitForFinished() also answers false when the child ended before it was
    // called; only a child still running means the wait itself failed.
    const bool ended = process.waitForFinished(-1) || process.state() == QProcess::NotRunning;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended)
            pid = 0; // reaped: the id may be reused from now on
        finished = ended;
        changed.notify_all();
    }
    readOutput();
    readErrors();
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

bool ChildProcess::exitedWithZero() const
{
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void ChildProcess::kill()
{
    stop(stopGrace());
}

void ChildProcess::killAtOnce()
{
    stop(std::chrono::milliseconds(0));
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (killed)
        return;
    killed = true;
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), grace.count() > 0 ? SIGTERM : SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    try {
        watcher = std::thread([this, deadline] { enforceStop(deadline); });
    } catch (const std::system_error&) {
        // Without a watcher there is no grace to give.
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

void ChildProcess::endAll()
{
    std::lock_guard<std::mutex> lock(live().mutex);
    live().ending = true;
    for (ChildProcess* child : live().all)
        child->kill();
}

void ChildProcess::enforceStop(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (changed.wait_until(lock, deadline, [this] { return finished; }))
        return;
    // A child that started only now gets no further grace.
    changed.wait(lock, [this] { return finished || pid > 0; });
    if (!finished)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void ChildProcess::readOutput()
{
    const QByteArray chunk = process.readAllStandardOutput();
    if (!chunk.isEmpty() && handler)
        handler(chunk);
}

void ChildProcess::readErrors()
{
    const QByteArray chunk = process.readAllStandardError();
    if (!chunk.isEmpty() && errorHandler)
        errorHandler(chunk);
    errors += chunk;
    if (errors.size() > kKeptErrorBytes)
        errors = errors.right(kKeptErrorBytes);
}
