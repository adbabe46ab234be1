#include "child_process.h"

#include "child_arguments.h"
#include "child_spawn.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// Only what is safe in the child before its exec: system calls.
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
constexpr size_t kReadBytes = 64 * 1024;

// A pipe between the client and one of a child's standard streams; the
// client's ends are closed on exec, so no other child inherits them.
struct Pipe
{
    int read = -1;
    int write = -1;

    bool open()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    // The end handed over to whoever closes it.
    static int take(int& fd) { return std::exchange(fd, -1); }
    void closeRead() { closeEnd(read); }
    void closeWrite() { closeEnd(write); }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }

private:
    static void closeEnd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// A child that stops reading its input must cost the client a failed write,
// not its life, as with the toolkit's process before. Children get the
// default back (see ChildSpawn).
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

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

void ChildProcess::Setup::apply(const void* context)
{
    const Setup& setup = *static_cast<const Setup*>(context);
    const Confinement& c = setup.confinement;
    // The parent is the thread that runs the child, which waits in run()
    // until the child has ended: only the client's end sends the signal. A
    // child that works on input from outside is killed; the others are
    // asked, as kill() asks them, so that they can remove what they leave
    // half done. The signal survives the exec.
    ::prctl(PR_SET_PDEATHSIG, c.sealed ? SIGKILL : SIGTERM);
    // A parent that ended before that call sends no signal any more.
    if (::getppid() != setup.parent)
        ::_exit(127);
    if (setup.privateFiles)
        ::umask(077);
    if (setup.fileSizeLimit >= 0) {
        // Ignored, SIGXFSZ no longer ends the child: the write fails with
        // EFBIG, which the child reports. The disposition survives exec.
        ::signal(SIGXFSZ, SIG_IGN);
        setLimit(RLIMIT_FSIZE, setup.fileSizeLimit);
    }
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
    if (c.sealed)
        setLimit(RLIMIT_CORE, 0);
}

ChildProcess::ChildProcess(const QString& program)
    : path(program)
{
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
    markFinished();
    if (watcher.joinable())
        watcher.join();
}

void ChildProcess::setPrivateFiles(bool on)
{
    setup.privateFiles = on;
}

void ChildProcess::setFileSizeLimit(qint64 bytes)
{
    setup.fileSizeLimit = bytes;
}

void ChildProcess::setConfinement(const Confinement& confinement)
{
    setup.confinement = confinement;
}

void ChildProcess::setEnvironmentValue(const QByteArray& name, const QByteArray& value)
{
    for (auto& known : environmentValues) {
        if (known.first == name) {
            known.second = value;
            return;
        }
    }
    environmentValues.append({ name, value });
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
    return start(arguments, onOutput, input, -1);
}

ChildProcess::Outcome ChildProcess::run(const QStringList& arguments, const OutputHandler& onOutput, int inputFile)
{
    return start(arguments, onOutput, QByteArray(), inputFile);
}

ChildProcess::Outcome ChildProcess::start(
    const QStringList& arguments, const OutputHandler& onOutput, const QByteArray& input, int inputFile)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (killed) {
            finished = true;
            changed.notify_all();
            signalled = true;
            code = SIGKILL;
            return Outcome::Ended;
        }
    }
    errors.clear();
    signalled = false;
    code = 0;
    ignoreBrokenPipes();

    const QString found = path.contains('/') ? path : QStandardPaths::findExecutable(path);
    if (found.isEmpty())
        return startFailed("execvp", ENOENT);
    const ChildArguments argv(found, arguments);

    // The environment is built here, before the child exists: it may only
    // make system calls.
    std::vector<QByteArray> variables;
    std::vector<char*> envp;
    if (!environmentValues.isEmpty()) {
        for (char** entry = environ; *entry; ++entry) {
            const QByteArray variable(*entry);
            const QByteArray name = variable.left(variable.indexOf('='));
            if (std::none_of(environmentValues.begin(), environmentValues.end(),
                    [&name](const QPair<QByteArray, QByteArray>& value) { return value.first == name; }))
                variables.push_back(variable);
        }
        for (const auto& value : environmentValues)
            variables.push_back(value.first + '=' + value.second);
        for (QByteArray& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }

    Pipe in;
    Pipe out;
    Pipe err;
    if ((inputFile < 0 && !in.open()) || !out.open() || !err.open())
        return startFailed("pipe", errno);
    setup.parent = ::getpid();
    const pid_t child
        = ChildSpawn::start(argv.path(), argv.argv(), { inputFile < 0 ? in.read : inputFile, out.write, err.write },
            &Setup::apply, &setup, envp.empty() ? nullptr : envp.data());
    if (child < 0)
        return startFailed("execvp", errno);
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    // Tells when the child has ended even while something else holds its
    // pipes open; without it the end of the output stands for the end.
    const int pidFd = int(::syscall(SYS_pidfd_open, child, 0));
    {
        std::lock_guard<std::mutex> lock(mutex);
        pid = child;
        if (killed)
            ::kill(child, SIGTERM);
        changed.notify_all();
    }
    const bool waited = pump(pidFd, Pipe::take(in.write), Pipe::take(out.read), Pipe::take(err.read), input, onOutput);
    const int waitError = errno;
    if (pidFd >= 0)
        ::close(pidFd);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A wait that failed leaves no child behind all the same.
        if (!waited)
            ::kill(child, SIGKILL);
        pid = 0; // reaped below: the id may be reused from then on
        finished = true;
        changed.notify_all();
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    signalled = WIFSIGNALED(status);
    code = signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    if (!waited) {
        lastError = QProcess::UnknownError;
        lastErrorText = QStringLiteral("poll: ") + QString::fromLocal8Bit(std::strerror(waitError));
        return Outcome::WaitFailed;
    }
    return Outcome::Ended;
}

ChildProcess::Outcome ChildProcess::startFailed(const char* call, int error)
{
    lastError = QProcess::FailedToStart;
    lastErrorText = QString::fromLatin1(call) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    markFinished();
    return Outcome::StartFailed;
}

// Until the child has ended: its output as it arrives, its input as it can
// take it; closes the three descriptors. Beyond input nobody answers the child's questions: one that asks
// (an archiver wanting a password) reads end-of-file and gives up instead of
// waiting for good.
bool ChildProcess::pump(int pidFd, int in, int out, int err, const QByteArray& input, const OutputHandler& onOutput)
{
    for (int fd : { in, out, err })
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int sent = 0;
    if (input.isEmpty()) {
        ::close(in);
        in = -1;
    }
    std::vector<char> buffer(kReadBytes);
    // One read; false once the pipe has nothing more for now.
    const auto take = [&](int& fd, bool standardOutput) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return errno == EINTR;
        if (got <= 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        const QByteArray chunk(buffer.data(), int(got));
        if (!standardOutput)
            keepErrors(chunk);
        else if (onOutput)
            onOutput(chunk);
        return true;
    };
    bool exited = false;
    while (!exited && (pidFd >= 0 || out >= 0 || err >= 0)) {
        pollfd watched[4];
        nfds_t count = 0;
        for (int fd : { out, err, pidFd })
            if (fd >= 0)
                watched[count++] = { fd, POLLIN, 0 };
        if (in >= 0)
            watched[count++] = { in, POLLOUT, 0 };
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            for (int fd : { in, out, err })
                if (fd >= 0)
                    ::close(fd);
            errno = error;
            return false;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0)
                continue;
            const int fd = watched[i].fd;
            if (fd == pidFd) {
                exited = true;
            } else if (fd == in) {
                const ssize_t wrote = ::write(in, input.constData() + sent, size_t(input.size() - sent));
                if (wrote > 0)
                    sent += int(wrote);
                if ((wrote < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
                    ::close(in);
                    in = -1;
                }
            } else {
                take(fd == out ? out : err, fd == out);
            }
        }
    }
    // What the child wrote before it ended.
    while (out >= 0 && take(out, true)) { }
    while (err >= 0 && take(err, false)) { }
    for (int fd : { in, out, err })
        if (fd >= 0)
            ::close(fd);
    return true;
}

QProcess::ProcessError ChildProcess::error() const
{
    return lastError;
}

QString ChildProcess::errorString() const
{
    return lastErrorText;
}

bool ChildProcess::exitedWithZero() const
{
    return !signalled && code == 0;
}

void ChildProcess::kill()
{
    stop(stopGrace());
}

void ChildProcess::killAtOnce()
{
    stop(std::chrono::milliseconds(0));
}

std::chrono::milliseconds ChildProcess::cpuTime()
{
    // Read under the lock: the id is cleared there before the child is
    // reaped, so it cannot name another process meanwhile.
    std::lock_guard<std::mutex> lock(mutex);
    if (pid <= 0)
        return std::chrono::milliseconds(-1);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::chrono::milliseconds(-1);
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return std::chrono::milliseconds(-1);
    text[n] = '\0';
    // After the name in parentheses: the state, then utime and stime are the
    // 12th and 13th fields.
    const char* field = std::strrchr(text, ')');
    for (int i = 0; field && i < 12; ++i)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return std::chrono::milliseconds(-1);
    char* end = nullptr;
    const unsigned long long user = std::strtoull(field + 1, &end, 10);
    const unsigned long long system = std::strtoull(end, nullptr, 10);
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return std::chrono::milliseconds(static_cast<long long>((user + system) * 1000 / static_cast<unsigned long long>(ticks)));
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

void ChildProcess::keepErrors(const QByteArray& chunk)
{
    if (errorHandler)
        errorHandler(chunk);
    errors += chunk;
    if (errors.size() > kKeptErrorBytes)
        errors = errors.right(kKeptErrorBytes);
}
