/*
 * Serves registered files over HTTP at a limited speed. The server's thread runs serveEach, which
 * calls answer on a thread for each connection; answer looks the path up, decides between 404, 304
 * and 200, and leaves the body of a 200 to sendPaced. The mutex guards the file table, the
 * recorded heads and lineFree, the moment up to which the shared line is booked. The counters are
 * atomics, so a test reads them without the lock.
 */
#include "paced_http_server.h"

#include "endless_http_server.h"
#include "loopback_sockets.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

bool sendAll(int client, const char* data, qint64 size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would by default end the
        // whole test process. send may take only part of the data, hence the loop.
        const ssize_t n = ::send(client, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

QByteArray httpDate(const QDateTime& time)
{
    // The C locale keeps the day and month names English whatever the machine's language.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " GMT";
}

} // namespace

PacedHttpServer::PacedHttpServer(qint64 bytesPerSecond)
    : rate(bytesPerSecond)
{
    listener = LoopbackSockets::listen(port, "paced HTTP server");
    thread = std::thread(
        [this] { LoopbackSockets::serveEach(listener, stopping, [this](int client) { answer(client); }); });
}

PacedHttpServer::~PacedHttpServer()
{
    // The order matters: the thread uses listener until serveEach has joined its connections, so
    // the descriptor is closed only after the join.
    stopping = true;
    thread.join();
    ::close(listener);
}

void PacedHttpServer::serve(const QByteArray& path, const QString& file, Validators validators)
{
    std::lock_guard<std::mutex> lock(mutex);
    files.insert(path, { file, validators });
}

QString PacedHttpServer::url(const QByteArray& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(path));
}

QList<QByteArray> PacedHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

void PacedHttpServer::answer(int client)
{
    QByteArray head;
    if (!LoopbackSockets::readHead(client, stopping, head))
        return;
    // "GET /a.bin HTTP/1.1" gives "/a.bin"; a line without a second word gives an empty path.
    const QByteArray path = head.left(head.indexOf('\r')).split(' ').value(1);
    Served served;
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(head);
        served = files.value(path, { QString(), Validators::None });
    }
    const QFileInfo info(served.file);
    if (served.file.isEmpty() || !info.isFile()) {
        const QByteArray missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client, missing.constData(), missing.size());
        return;
    }
    QByteArray validators;
    bool current = false;
    if (served.validators != Validators::None) {
        const QDateTime modified = info.lastModified();
        // A file of 255 bytes modified 1000 ms after the epoch gets the tag "3e8-ff", quotes
        // included.
        const QByteArray etag = served.validators == Validators::TagAndDate
            ? "\"" + QByteArray::number(modified.toMSecsSinceEpoch(), 16) + "-" + QByteArray::number(info.size(), 16)
                + "\""
            : QByteArray();
        validators = (etag.isEmpty() ? QByteArray() : "ETag: " + etag + "\r\n") + "Last-Modified: " + httpDate(modified)
            + "\r\n";
        const QByteArray match = EndlessHttpServer::header(head, "If-None-Match");
        const QByteArray since = EndlessHttpServer::header(head, "If-Modified-Since");
        // A tag sent by the client decides alone. The date counts only without one, and must equal
        // the text sent here; a later date is no match.
        current = match.isEmpty() ? !since.isEmpty() && since == httpDate(modified) : match == etag;
    }
    if (current) {
        ++unchanged;
        const QByteArray answer = "HTTP/1.1 304 Not Modified\r\n" + validators + "Connection: close\r\n\r\n";
        sendAll(client, answer.constData(), answer.size());
        return;
    }
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
        + QByteArray::number(info.size()) + "\r\n" + validators + "Connection: close\r\n\r\n";
    if (sendAll(client, answer.constData(), answer.size()))
        sendPaced(client, served.file);
}

// The body in slices of a twentieth of a second's worth, each sent when the
// line, shared by all answers, would have carried it.
bool PacedHttpServer::sendPaced(int client, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 slice = qMax<qint64>(4096, rate / 20);
    QByteArray buffer;
    while (!stopping) {
        buffer = file.read(slice);
        if (buffer.isEmpty())
            return true;
        std::chrono::steady_clock::time_point due;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // At 1000000 bytes a second a full slice is 50000 bytes and books 50 ms. Two answers
            // that start together on a free line send at 0 and 50 ms. The lock is released before
            // the sleep, so others can book their turn meanwhile.
            due = std::max(std::chrono::steady_clock::now(), lineFree);
            lineFree = due + std::chrono::microseconds(qint64(buffer.size()) * 1000000 / rate);
        }
        std::this_thread::sleep_until(due);
        if (!sendAll(client, buffer.constData(), buffer.size()))
            return false;
        sentBytes += buffer.size();
    }
    return false;
}
