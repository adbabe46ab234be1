/*
 * Serves HTTP/1.1 on a loopback thread, with each answer decided by a test's handler. Incoming
 * bytes gather in a buffer per connection until takeRequest() can cut out a whole request, which
 * is recorded and passed to the handler. Its response is then written by timers on the socket, so
 * delays, pieces, stalls and drops don't block other connections. The handler runs on the server
 * thread, while requests() may be called from the test's thread.
 */
#include "scripted_http_server.h"

#include "loopback_server_thread.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

class ScriptedHttpServer::Thread : public LoopbackServerThread
{
public:
    Thread(Handler handler, int bytesPerTick)
        : bytesPerTick(bytesPerTick)
        , handler(std::move(handler))
    {
    }

    // Guards seen, which the server thread appends to and requests() copies.
    mutable QMutex mutex;
    QList<ScriptedRequest> seen;

private:
    struct Connection
    {
        QByteArray buffer;
        // Whether 100 Continue has gone out for the request now arriving, so that it is sent once
        // however many reads the body takes.
        bool continued = false;
    };

    void serve(QTcpSocket* socket) override
    {
        auto connection = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (bytesPerTick <= 0) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
                connection->buffer += socket->readAll();
                // One read may bring several requests, or only part of one, so this goes on until
                // no complete request is left.
                while (takeRequest(socket, *connection)) { }
            });
            return;
        }
        // The socket holds no more than a tick's bytes, so the rest waits in
        // the narrow window and the client's sending follows the pace.
        socket->setReadBufferSize(bytesPerTick);
        auto* pace = new QTimer(socket);
        QObject::connect(pace, &QTimer::timeout, socket, [this, socket, connection] {
            // Read by timer rather than on readyRead, which sets the pace: 1000 bytes per tick of
            // 10 ms is at most about 100,000 bytes a second.
            connection->buffer += socket->read(bytesPerTick);
            while (takeRequest(socket, *connection)) { }
        });
        pace->start(10);
    }

    const int bytesPerTick;

    // Answers the first complete request of the buffer; false when there is
    // none yet.
    bool takeRequest(QTcpSocket* socket, Connection& connection)
    {
        const int end = connection.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        ScriptedRequest request;
        const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.header("content-length").toInt();
        // The 4 is the blank line's "\r\n\r\n". With the headers ending at 100 and a length of 20,
        // the request is complete at 124 bytes; anything beyond belongs to the next one.
        if (connection.buffer.size() < end + 4 + length) {
            if (!connection.continued && request.header("expect").toLower() == "100-continue") {
                connection.continued = true;
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return false;
        }
        request.body = connection.buffer.mid(end + 4, length);
        connection.buffer.remove(0, end + 4 + length);
        connection.continued = false;
        {
            // The lock is released before the handler runs, so a handler may call requests()
            // without a deadlock.
            QMutexLocker lock(&mutex);
            seen << request;
        }
        const ScriptedResponse response = handler(request);
        // The request counts as taken, but the client gets no answer and the connection stays
        // open.
        if (response.silent)
            return true;
        // With the socket as context, the timer's call is dropped if the connection has gone by
        // then.
        QTimer::singleShot(response.delayMs, socket, [socket, response] { answer(socket, response); });
        return true;
    }

    static void answer(QTcpSocket* socket, const ScriptedResponse& response)
    {
        if (response.drop) {
            socket->abort();
            return;
        }
        qint64 sent = response.body.size();
        for (const QByteArray& piece : response.laterPieces)
            sent += piece.size();
        // A contentLength of zero or more is sent as given, even if untrue; a negative one means
        // the real total, so a body of 10 bytes and two pieces of 5 give 20.
        const qint64 length = response.contentLength >= 0 ? response.contentLength : sent;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        for (const auto& header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
        socket->write(head + response.body);
        for (int i = 0; i < response.laterPieces.size(); ++i) {
            // Pieces are timed from the first write: with a pieceDelayMs of 100 they follow after
            // 100 ms, 200 ms and so on.
            QTimer::singleShot((i + 1) * response.pieceDelayMs, socket,
                [socket, piece = response.laterPieces[i]] { socket->write(piece); });
        }
        // More was promised than is sent. Closing shows the client a body cut short, while
        // stallAfterBody leaves it waiting on an open connection.
        if (length > sent && !response.stallAfterBody)
            socket->disconnectFromHost();
    }

    Handler handler;
};

ScriptedHttpServer::ScriptedHttpServer(Handler handler)
    : ScriptedHttpServer(std::move(handler), 0)
{
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler, int bytesPerTick)
    : thread(std::make_unique<Thread>(std::move(handler), bytesPerTick))
{
    // Has to precede startListening(), as run() applies the limits while it sets up the listener.
    if (bytesPerTick > 0)
        thread->narrowConnections(4096, 536);
    thread->startListening();
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    thread->stop();
}

quint16 ScriptedHttpServer::port() const
{
    return thread->port();
}

QString ScriptedHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

QList<ScriptedRequest> ScriptedHttpServer::requests() const
{
    QMutexLocker lock(&thread->mutex);
    return thread->seen;
}

ScriptedResponse ScriptedHttpServer::rangeAnswer(const QByteArray& data, const ScriptedRequest& request)
{
    static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(request.header("range")));
    const qint64 first = match.captured(1).toLongLong();
    // The end is clamped to the data: for 100 bytes, "bytes=90-199" yields bytes 90 to 99, and a
    // start at 100 gets 416. Open-ended and suffix ranges don't match the pattern and get 416 too.
    const qint64 last = qMin(match.captured(2).toLongLong(), qint64(data.size()) - 1);
    if (!match.hasMatch() || first > last)
        return ScriptedResponse { 416 };
    ScriptedResponse response;
    response.status = 206;
    response.body = data.mid(int(first), int(last - first + 1));
    response.headers << qMakePair(QByteArray("Content-Range"),
        "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/" + QByteArray::number(data.size()));
    return response;
}
