#include "ending_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int pipeIn = -1;

// Only what a signal handler may do: hand the signal's number on.
void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeIn, &number, 1);
    errno = saved;
}

} // namespace

void EndingSignals::install(std::function<void()> clearUp)
{
    // A signal ignored when the client started (a shell's "&" ignores
    // SIGINT) stays ignored: Ctrl-C meant for that shell must not end it.
    std::vector<int> handled;
    for (const int signal : { SIGTERM, SIGINT }) {
        struct sigaction current
        {
        };
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            handled.push_back(signal);
    }
    if (handled.empty())
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    pipeIn = ends[1];
    const int pipeOut = ends[0];
    std::thread([pipeOut, clearUp] {
        unsigned char number = 0;
        ssize_t n;
        do
            n = ::read(pipeOut, &number, 1);
        while (n < 0 && errno == EINTR);
        if (n != 1)
            return;
        clearUp();
        // The signal again, now with its own action: the process ends as it
        // would have without the clear-up.
        ::signal(number, SIG_DFL);
        ::kill(::getpid(), number);
    }).detach();
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}
