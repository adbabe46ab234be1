#include "endless_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// Waits up to 100 ms for the descriptor; false when it is not ready, so the
// serving loop looks at its stop flag often.
bool ready(int fd, short events)
{
    pollfd entry { fd, events, 0 };
    return ::poll(&entry, 1, 100) > 0;
}

} // namespace

EndlessHttpServer::EndlessHttpServer(const QByteArray& head)
    : head(head)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("endless HTTP server: no listening socket");
    port = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
}

EndlessHttpServer::~EndlessHttpServer()
{
    stopping = true;
    thread.join();
    ::close(listener);
}

QString EndlessHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

void EndlessHttpServer::serve()
{
    while (!stopping) {
        if (!ready(listener, POLLIN))
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++accepted;
        answer(client);
        ::close(client);
    }
}

void EndlessHttpServer::answer(int client)
{
    // The request up to the end of its headers; a body after them is never read.
    QByteArray request;
    while (!stopping && !request.contains("\r\n\r\n")) {
        if (!ready(client, POLLIN))
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        request.append(buffer, int(got));
    }
    if (::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL) != head.size())
        return;
    const QByteArray filler(64 * 1024, ' ');
    while (!stopping) {
        if (!ready(client, POLLOUT))
            continue;
        const ssize_t put = ::send(client, filler.constData(), size_t(filler.size()), MSG_NOSIGNAL);
        if (put <= 0)
            return; // the client went away
        sentBytes += put;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
