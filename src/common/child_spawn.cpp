#include "child_spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Ample for a few system calls and their wrappers.
constexpr size_t kStackBytes = 256 * 1024;

struct Request
{
    const char* path;
    char* const* argv;
    char* const* envp;
    ChildSpawn::Streams streams;
    ChildSpawn::Setup setup;
    const void* context;
    sigset_t mask; // the caller's signal mask, which the program gets
    int error; // written by the child when its exec failed
};

bool moveTo(int from, int to)
{
    if (from == to)
        return ::fcntl(to, F_SETFD, 0) == 0;
    return ::dup2(from, to) == to;
}

int child(void* argument)
{
    Request& request = *static_cast<Request*>(argument);
    // The caller's handlers must not run here, in its memory: every caught
    // signal goes back to its default before the mask is lifted. Ignored
    // ones stay ignored across the exec, as after a fork, except SIGPIPE,
    // which the caller ignores only for its own writes.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (::sigaction(signal, nullptr, &action) != 0)
            continue;
        if (action.sa_handler != SIG_DFL && (action.sa_handler != SIG_IGN || signal == SIGPIPE)) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            ::sigaction(signal, &action, nullptr);
        }
    }
    if (!moveTo(request.streams.in, 0) || !moveTo(request.streams.out, 1) || !moveTo(request.streams.err, 2)) {
        request.error = errno;
        ::_exit(127);
    }
    // Whatever other threads hold open without close-on-exec stays theirs.
    ::close_range(3, ~0U, 0);
    if (request.setup)
        request.setup(request.context);
    ::sigprocmask(SIG_SETMASK, &request.mask, nullptr);
    ::execve(request.path, request.argv, request.envp);
    request.error = errno;
    ::_exit(127);
}

} // namespace

pid_t ChildSpawn::start(
    const char* path, char* const argv[], const Streams& streams, Setup setup, const void* context, char* const envp[])
{
    void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return -1;
    Request request { path, argv, envp ? envp : environ, streams, setup, context, {}, 0 };
    // No signal reaches the child before it has reset the handlers.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &request.mask);
    // The stack grows down on every platform the client is built for.
    const pid_t pid
        = ::clone(child, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &request);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &request.mask, nullptr);
    ::munmap(stack, kStackBytes);
    if (pid < 0) {
        errno = cloneError;
        return -1;
    }
    if (request.error != 0) {
        // The child has ended: reap it so that no zombie stays.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        errno = request.error;
        return -1;
    }
    return pid;
}
