/*
 * Runs an HTTP proxy on a loopback port for tests: a background thread accepts connections, and
 * handle() reads one request head from each. It records the head, checks the credentials, then
 * either opens a tunnel for CONNECT or rewrites a plain request and sends it on; relay() carries
 * the bytes that follow. The recorded heads, the credentials and the set CONNECT answer are shared
 * with the test's thread under one mutex, which is not held during socket reads or writes.
 */
#include "test_proxy.h"

#include "loopback_sockets.h"

#include <QHostAddress>
#include <QUrl>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// MSG_NOSIGNAL makes a write to a closed peer return false here instead of raising a SIGPIPE that
// could end the test process. The loop is needed because send may take only part of the bytes.
bool sendAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

// A connection to the host's port: an address as it is, any name at
// 127.0.0.1.
int connectTo(const QString& host, quint16 port)
{
    const QHostAddress address(host);
    return LoopbackSockets::connect(address.isNull() ? QHostAddress(QHostAddress::LocalHost) : address, port);
}

// Passes bytes both ways until both sides have ended or the proxy stops.
void relay(int client, int upstream, const std::atomic<bool>& stopping)
{
    bool clientOpen = true;
    bool upstreamOpen = true;
    char buffer[16384];
    while (!stopping && (clientOpen || upstreamOpen)) {
        // A side that has ended is no longer watched (a negative descriptor).
        pollfd entries[2] = { { clientOpen ? client : -1, POLLIN, 0 }, { upstreamOpen ? upstream : -1, POLLIN, 0 } };
        // Waking every 100 ms lets a quiet connection notice stopping.
        if (::poll(entries, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (entries[i].fd < 0 || !(entries[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = i == 0 ? client : upstream;
            const int to = i == 0 ? upstream : client;
            const ssize_t got = ::recv(from, buffer, sizeof(buffer), 0);
            // The end of one side is passed on as a half-close, so a client that has finished
            // sending still gets its answer. fromRawData does not copy; that holds because sendAll
            // is done with the buffer before the next recv.
            if (got <= 0 || !sendAll(to, QByteArray::fromRawData(buffer, int(got)))) {
                ::shutdown(to, SHUT_WR);
                (i == 0 ? clientOpen : upstreamOpen) = false;
                // What one side still sends has nowhere to go once the other
                // has gone altogether.
                if (got > 0)
                    return;
            }
        }
    }
}

} // namespace

TestProxy::TestProxy()
    : listener(LoopbackSockets::listen(port, "test proxy"))
{
    // Started last, since the thread uses the listener and the other members at once.
    thread = std::thread(
        [this] { LoopbackSockets::serveEach(listener, stopping, [this](int client) { handle(client); }); });
}

TestProxy::~TestProxy()
{
    stopping = true;
    // The thread still uses the listener, so it must end before the descriptor is closed.
    thread.join();
    ::close(listener);
}

QString TestProxy::url(const QString& userInfo) const
{
    return "http://" + (userInfo.isEmpty() ? QString() : userInfo + "@") + "127.0.0.1:" + QString::number(port);
}

void TestProxy::requireCredentials(const QByteArray& user, const QByteArray& password)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Kept as the exact header value to compare with: user "a" and password "b" give "Basic YTpi".
    credentials = user.isEmpty() ? QByteArray() : "Basic " + (user + ':' + password).toBase64();
}

// The head must end with CRLF, because handle() appends more header lines straight after it.
void TestProxy::answerConnectWith(const QByteArray& head)
{
    std::lock_guard<std::mutex> lock(mutex);
    connectAnswer = head;
}

QList<QByteArray> TestProxy::heads() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

QList<QByteArray> TestProxy::requestLines() const
{
    QList<QByteArray> lines;
    // heads() locks the mutex itself and returns a copy; holding the lock here as well would
    // deadlock, as std::mutex is not recursive.
    for (const QByteArray& head : heads())
        lines << head.left(head.indexOf("\r\n"));
    return lines;
}

bool TestProxy::saw(const QByteArray& text) const
{
    for (const QByteArray& line : requestLines())
        if (line.contains(text))
            return true;
    return false;
}

void TestProxy::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    received.clear();
}

bool TestProxy::authorised(const QByteArray& head) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (credentials.isEmpty())
        return true;
    for (const QByteArray& line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
            return line.mid(colon + 1).trimmed() == credentials;
    }
    return false;
}

void TestProxy::handle(int client)
{
    QByteArray data;
    if (!LoopbackSockets::readHead(client, stopping, data))
        return;
    const int end = data.indexOf("\r\n\r\n");
    // Keeps the CRLF of the last header line and drops the empty line. What the client sent beyond
    // it, the start of a body or of tunnelled data, goes to rest and must be forwarded before
    // relay() starts.
    const QByteArray head = data.left(end + 2);
    const QByteArray rest = data.mid(end + 4);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before any check, so refused requests show up in heads() too.
        received << head;
    }
    if (!authorised(head)) {
        sendAll(client,
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"vtl\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    if (words.size() != 3) {
        sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (words[0] == "CONNECT") {
        QByteArray answer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            answer = connectAnswer;
        }
        if (!answer.isEmpty()) {
            sendAll(client, answer + "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // The scheme is there only so that QUrl splits host and port: "a.vtl.test:8443" gives port
        // 8443, and connectTo() leads the name to 127.0.0.1.
        const QUrl target(QStringLiteral("tcp://") + QString::fromLatin1(words[1]));
        const int upstream = connectTo(target.host(), quint16(target.port()));
        if (upstream < 0) {
            sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")
            && (rest.isEmpty() || sendAll(upstream, rest)))
            relay(client, upstream, stopping);
        ::close(upstream);
        return;
    }
    // A whole address: passed on with its path alone, and the connection
    // ends with the answer, so each request names its own host.
    const QUrl target(QString::fromLatin1(words[1]));
    const int upstream = connectTo(target.host(), quint16(target.port(80)));
    if (upstream < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    QByteArray path = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    QByteArray passed = words[0] + ' ' + (path.isEmpty() ? QByteArray("/") : path) + ' ' + words[2] + "\r\n";
    // Skips the request line, rebuilt above, and the headers meant for this hop alone, so the
    // proxy credentials do not reach the origin.
    for (const QByteArray& line : head.split('\n').mid(1)) {
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (line.trimmed().isEmpty() || name.startsWith("proxy-") || name == "connection" || name == "keep-alive")
            continue;
        passed += line.trimmed() + "\r\n";
    }
    passed += "Connection: close\r\n\r\n" + rest;
    if (sendAll(upstream, passed))
        relay(client, upstream, stopping);
    ::close(upstream);
}
