#include "plugin_connection.h"

#include "plugin_frame.h"

#include <QTcpSocket>

#include <glog/logging.h>

#include <algorithm>

PluginConnection::PluginConnection(QTcpSocket* socket, Handler handler, Timeouts timeouts)
    : QObject(socket)
    , socket(socket)
    , handler(std::move(handler))
    , timeouts(timeouts)
{
    connect(socket, &QTcpSocket::readyRead, this, &PluginConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &PluginConnection::closeConnection);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &PluginConnection::onTimeout);
    timer.start(std::min(timeouts.header, timeouts.connection));
}

void PluginConnection::onReadyRead()
{
    if (handled || closing) {
        // One request per connection: whatever follows is dropped.
        socket->readAll();
        return;
    }
    buffer += socket->readAll();
    // The first piece must hold the whole header.
    if (buffer.size() < PluginFrame::HeaderSize) {
        closeConnection();
        return;
    }
    const qint64 length = PluginFrame::payloadLength(buffer.left(PluginFrame::HeaderSize));
    if (length > PluginFrame::MaxPayloadSize) {
        LOG(WARNING) << "插件请求过大, 关闭连接: " << length;
        closeConnection();
        return;
    }
    if (buffer.size() < PluginFrame::HeaderSize + length) {
        // The header is in: the rest of the request may take the longer time.
        if (!headerSeen) {
            headerSeen = true;
            timer.start(timeouts.connection);
        }
        return;
    }
    const QByteArray payload = buffer.mid(PluginFrame::HeaderSize, int(length));
    buffer.clear();
    buffer.squeeze();
    handled = true;
    respond(payload);
}

void PluginConnection::respond(const QByteArray& payload)
{
    timer.stop();
    handling = true;
    const Reply reply = handler(payload);
    handling = false;
    if (closeRequested) {
        closeConnection();
        return;
    }
    socket->write(reply.bytes);
    if (reply.keepOpen)
        timer.start(timeouts.connection);
    else
        closeConnection();
}

void PluginConnection::onTimeout()
{
    if (closing) {
        // The peer does not take the rest of the reply.
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!handled)
        LOG(WARNING) << "插件请求超时, 关闭连接";
    closeConnection();
}

void PluginConnection::closeConnection()
{
    if (handling) {
        closeRequested = true;
        return;
    }
    timer.stop();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Sends what is still queued, then ends in disconnected().
    closing = true;
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        timer.start(timeouts.connection);
}
