/*
 * Answers requests on the loopback address with stored bytes, looked up by the request's target
 * exactly as sent, query included. Everything runs from socket signals, so the server's thread
 * must run its event loop: a test that blocks it gets no answer.
 */
#include "local_http_server.h"

#include <QTcpSocket>

LocalHttpServer::LocalHttpServer()
{
    connect(this, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
    // Port 0 lets the system pick a free port, which url() then reads back.
    listen(QHostAddress::LocalHost, 0);
}

void LocalHttpServer::setRawResponse(const QByteArray& path, const QByteArray& response)
{
    responses[path] = response;
}

void LocalHttpServer::setBody(const QByteArray& path, const QByteArray& body, const QByteArray& contentType)
{
    setRawResponse(path, "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                             "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\n\r\n" + body);
}

QString LocalHttpServer::url(const QByteArray& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QString::fromLatin1(path));
}

void LocalHttpServer::onConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        // A head may arrive in several reads, so the buffer is shared by all calls of the handler
        // and lives as long as its connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // "GET /a HTTP/1.1" gives "/a"; a first line without a space gives an empty path.
            const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
            requested << path;
            const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 9\r\n\r\nnot found";
            socket->write(responses.value(path, notFound));
            // Closes only after the bytes written above have gone out.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
