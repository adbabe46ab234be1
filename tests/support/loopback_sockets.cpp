/*
 * Plain POSIX sockets for servers that run on threads inside the test's process. listen hands out
 * a bound descriptor, serveEach accepts on it and gives each client to a thread that runs the
 * handler, and a handler can call readHead to collect the request. Their waits go through ready in
 * short polls, so a stop flag set by another thread ends the loops without a descriptor being
 * closed under them.
 */
#include "loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LoopbackSockets {

int listen(quint16& port, const char* what)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one at bind and
    // getsockname has to read it back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string(what) + ": no listening socket");
    port = ntohs(address.sin_port);
    return listener;
}

quint16 closedPort()
{
    quint16 port = 0;
    ::close(listen(port, "closed port"));
    return port;
}

bool ready(int fd, short events)
{
    pollfd entry { fd, events, 0 };
    return ::poll(&entry, 1, 100) > 0;
}

bool readHead(int fd, const std::atomic<bool>& stopping, QByteArray& data, int most)
{
    while (!data.contains("\r\n\r\n")) {
        // The bound is checked before each read: with most at 65536, data can still grow to 69632
        // bytes, one buffer of 4096 more.
        if (stopping || data.size() > most)
            return false;
        if (!ready(fd, POLLIN))
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        data.append(buffer, int(got));
    }
    return true;
}

int connect(const QHostAddress& address, quint16 port)
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        // Qt gives the IPv6 bytes in network order already, while toIPv4Address returns a number
        // in host order that needs htonl.
        std::memcpy(&six->sin6_addr, bytes.c, sizeof(bytes.c));
        length = sizeof(*six);
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&storage);
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        four->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(*four);
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Blocks its caller. Because of the joins at the end, a handler must return by itself once
// stopping is set, or this does not return either.
void serveEach(int listener, const std::atomic<bool>& stopping, const std::function<void(int)>& handle)
{
    std::vector<std::thread> connections;
    while (!stopping) {
        if (!ready(listener, POLLIN))
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        connections.emplace_back([handle, client] {
            handle(client);
            ::close(client);
        });
    }
    for (std::thread& connection : connections)
        connection.join();
}

} // namespace LoopbackSockets
