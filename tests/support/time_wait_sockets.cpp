#include "time_wait_sockets.h"

#include <QElapsedTimer>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Closed pairs per listening port: few enough that a new connection seldom
// comes from a port that has one there already.
constexpr int kPerPort = 2000;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int listeningSocket(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// One connection made and closed, the accepting end first: that end stays
// in TIME_WAIT.
bool closedPair(int listener, quint16 port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return false;
    const sockaddr_in address = loopback(port);
    bool made = false;
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            ::close(accepted);
            made = true;
        }
    }
    ::close(client);
    return made;
}

QStringList ss(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ss"), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromLatin1(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TimeWaitSockets::TimeWaitSockets(int count, std::chrono::milliseconds deadline)
{
    QElapsedTimer clock;
    clock.start();
    // The kernel picks each client's port at random, and a connection from a
    // port that already has a closed pair on that listening port replaces it:
    // some are lost, so the missing ones are made in a few rounds.
    int pairsOnPort = kPerPort;
    for (int round = 0; round < 5; ++round) {
        const int missing = count - (ports.empty() ? 0 : this->count());
        for (int i = 0; i < missing; ++i) {
            if (clock.elapsed() >= deadline.count())
                return;
            if (pairsOnPort == kPerPort) {
                quint16 port = 0;
                const int fd = listeningSocket(port);
                if (fd < 0)
                    return;
                listeners.push_back(fd);
                ports.push_back(port);
                pairsOnPort = 0;
            }
            if (!closedPair(listeners.back(), ports.back()))
                return;
            ++pairsOnPort;
        }
    }
}

TimeWaitSockets::~TimeWaitSockets()
{
    for (const int fd : listeners)
        ::close(fd);
    if (!ports.empty())
        ss(QStringList { "-Htn", "-K" } + filter());
}

int TimeWaitSockets::count() const
{
    return ports.empty() ? 0 : ss(QStringList { "-Htn" } + filter()).size();
}

QStringList TimeWaitSockets::filter() const
{
    QStringList filter { "state", "time-wait", "(" };
    for (const quint16 port : ports) {
        if (filter.size() > 3)
            filter << "or";
        filter << "sport"
               << "=" << QString(":%1").arg(port);
    }
    return filter << ")";
}
