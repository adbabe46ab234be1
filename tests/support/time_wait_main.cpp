// Holds closed loopback connections in TIME_WAIT for a benchmark:
//
//   time_wait_sockets COUNT
//
// Makes up to COUNT of them, prints how many the kernel holds, and destroys
// them when it is told to end (SIGTERM or SIGINT).
#include "time_wait_sockets.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fputs("usage: time_wait_sockets COUNT\n", stderr);
        return 64;
    }
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    const TimeWaitSockets sockets(std::atoi(argv[1]), std::chrono::minutes(1));
    std::printf("%d\n", sockets.count());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&endSignals, &signal);
    return 0;
}
