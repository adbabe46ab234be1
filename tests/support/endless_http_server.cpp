#include "endless_http_server.h"

#include "loopback_sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <limits>

EndlessHttpServer::EndlessHttpServer(const QByteArray& head)
    : EndlessHttpServer([head](const QByteArray&) {
        return Answer { head, {}, true };
    })
{
}

EndlessHttpServer::EndlessHttpServer(Responder responder)
    : responder(std::move(responder))
{
    listener = LoopbackSockets::listen(port, "endless HTTP server");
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
        if (!LoopbackSockets::ready(listener, POLLIN))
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
    if (!LoopbackSockets::readHead(client, stopping, request, std::numeric_limits<int>::max() / 2))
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
        if (!LoopbackSockets::ready(client, POLLOUT))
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
        if (LoopbackSockets::ready(client, POLLIN) && ::recv(client, buffer, sizeof(buffer), 0) <= 0)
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
        if (!LoopbackSockets::ready(client, POLLOUT))
            continue;
        const ssize_t put = ::send(client, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}
