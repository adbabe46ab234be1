/*
 * Relays TCP bytes between each client and a server on the local machine, and flips one bit in the
 * body of one picked request. Each accepted client gets its own upstream socket and a Link holding
 * its parsing state. Client bytes collect in pending, and forward cuts them into heads and bodies;
 * answers are copied straight back, unparsed. The changed counter is shared by all links, so one
 * flip ends the tampering for the whole proxy.
 */
#include "tampering_proxy.h"

#include "loopback_server_thread.h"

#include <QAtomicInt>
#include <QHostAddress>
#include <QTcpSocket>

class TamperingProxy::Thread : public LoopbackServerThread
{
public:
    // pick is called on the server thread, so whatever it captures must outlive the proxy.
    Thread(quint16 upstreamPort, Pick pick)
        : upstreamPort(upstreamPort)
        , pick(std::move(pick))
    {
    }

    // Written on the server thread and read by the test through tampered(), hence atomic.
    QAtomicInt changed;

private:
    // One client connection and its own connection to the server.
    struct Link
    {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
        QByteArray pending; // from the client, not yet passed on
        qint64 bodyLeft = 0; // of the request being passed on
        // Counts down as pieces go out; negative means no flip is due in this body.
        qint64 flipAt = -1; // offset in what is left of that body
    };

    void serve(QTcpSocket* client) override
    {
        // The lambdas share ownership of the Link, so it lives as long as the connections that use
        // it.
        auto state = std::make_shared<Link>();
        state->client = client;
        // As a child of client, the upstream socket is deleted with it.
        state->upstream = new QTcpSocket(client);
        QTcpSocket* upstream = state->upstream;
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, state] {
            state->pending += state->client->readAll();
            forward(*state);
        });
        // Client bytes may arrive before the upstream connection is up; they wait in pending until
        // this call sends them.
        QObject::connect(upstream, &QTcpSocket::connected, client, [this, state] { forward(*state); });
        QObject::connect(
            upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, upstreamPort);
    }

    // Passes on what the client sent, request head by request head.
    void forward(Link& link)
    {
        // Returning here loses nothing, since pending keeps the bytes.
        if (link.upstream->state() != QAbstractSocket::ConnectedState)
            return;
        for (;;) {
            if (link.bodyLeft > 0) {
                const qint64 length = qMin<qint64>(link.bodyLeft, link.pending.size());
                if (length == 0)
                    return;
                QByteArray piece = link.pending.left(int(length));
                // With a body of 10 and flipAt 5, a first piece of 4 bytes passes unchanged and
                // leaves flipAt at 1; the next piece flips its byte 1, which is byte 5 of the
                // body.
                if (link.flipAt >= 0 && link.flipAt < length)
                    piece[int(link.flipAt)] = char(piece[int(link.flipAt)] ^ 0x01);
                link.flipAt = link.flipAt >= 0 ? link.flipAt - length : -1;
                link.upstream->write(piece);
                link.pending.remove(0, int(length));
                link.bodyLeft -= length;
                continue;
            }
            // A head is held back until its blank line has arrived, because Content-Length and the
            // request line are needed whole.
            const int end = link.pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = link.pending.left(end + 4);
            link.pending.remove(0, end + 4);
            link.upstream->write(head);
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            // Without a Content-Length the body counts as empty, and the bytes after the head are
            // read as the next request.
            link.bodyLeft = 0;
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("content-length:"))
                    link.bodyLeft = line.mid(15).trimmed().toLongLong();
            }
            // pick isn't asked about requests without a body, nor after it has once said yes.
            if (link.bodyLeft > 0 && changed.loadAcquire() == 0 && pick(first.value(0), first.value(1))) {
                changed.storeRelease(1);
                link.flipAt = link.bodyLeft / 2;
            }
        }
    }

    const quint16 upstreamPort;
    const Pick pick;
};

TamperingProxy::TamperingProxy(quint16 upstreamPort, Pick pick)
    : thread(std::make_unique<Thread>(upstreamPort, std::move(pick)))
{
    thread->startListening();
}

TamperingProxy::~TamperingProxy()
{
    // Stopped while the Thread object is still whole, as serve and forward use its members.
    thread->stop();
}

QString TamperingProxy::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(thread->port());
}

int TamperingProxy::tampered() const
{
    return thread->changed.loadAcquire();
}
