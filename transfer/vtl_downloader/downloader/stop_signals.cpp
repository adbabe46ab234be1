#include "stop_signals.h"

#include <climits>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace StopSignals {

namespace {

pthread_t mainThread;
char sidePath[PATH_MAX];
volatile sig_atomic_t armed = 0;

void onStop(int signal)
{
    // Only async-signal-safe calls from here on.
    if (!pthread_equal(pthread_self(), mainThread)) {
        pthread_kill(mainThread, signal);
        return;
    }
    if (armed)
        ::unlink(sidePath);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    // Delivered as soon as this handler returns: the process ends with the
    // signal's own status, printing nothing more.
    raise(signal);
}

} // namespace

void install()
{
    mainThread = pthread_self();
    struct sigaction action = {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void removeOnStop(const char* path)
{
    armed = 0;
    if (std::strlen(path) >= sizeof sidePath)
        return;
    std::strcpy(sidePath, path);
    armed = 1;
}

void keepOnStop()
{
    armed = 0;
}

} // namespace StopSignals
