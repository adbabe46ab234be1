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
    : EndlessHttpServer([head](const QByteArray&) {
        return Answer { head, {}, true };
    })
{
}

EndlessHttpServer::EndlessHttpServer(Responder responder)
    : responder(std::move(responder))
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

QList<QByteArray> EndlessHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

QByteArray EndlessHttpServer::header(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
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
    if (stopping)
        return;
    request.truncate(request.indexOf("\r\n\r\n"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        received << request;
    }
    const Answer reply = responder(request);
    if (!sendAll(client, reply.head) || !sendAll(client, reply.body)) {
        hungUp += stopping ? 0 : 1;
        return;
    }
    sentBytes += reply.body.size();
    if (!reply.endless) {
        closeGently(client);
        return;
    }
    const QByteArray filler = reply.filler.isEmpty() ? QByteArray(64 * 1024, ' ') : reply.filler;
    while (!stopping) {
        if (!ready(client, POLLOUT))
            continue;
        const ssize_t put = ::send(client, filler.constData(), size_t(filler.size()), MSG_NOSIGNAL);
        if (put <= 0 || closedByClient(client, reply.pace)) {
            ++hungUp;
            return;
        }
        sentBytes += put;
    }
}

// Waits for the pace; true as soon as the client closes the connection
// (the request body it sent is never read, so only a hang-up counts).
bool EndlessHttpServer::closedByClient(int client, std::chrono::milliseconds pace)
{
    pollfd entry { client, POLLRDHUP, 0 };
    return ::poll(&entry, 1, int(pace.count())) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Ends the answer and takes what the client still sends (a request body)
// until it closes its side: a socket closed with unread bytes resets the
// connection, and the client may then lose the end of the answer or send
// the request again.
void EndlessHttpServer::closeGently(int client)
{
    ::shutdown(client, SHUT_WR);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[4096];
    while (!stopping && std::chrono::steady_clock::now() < end) {
        if (ready(client, POLLIN) && ::recv(client, buffer, sizeof(buffer), 0) <= 0)
            return;
    }
}

// False when the client went away or the server stops first.
bool EndlessHttpServer::sendAll(int client, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        if (stopping)
            return false;
        if (!ready(client, POLLOUT))
            continue;
        const ssize_t put = ::send(client, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}
