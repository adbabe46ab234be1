#include "plugin_connection.h"

#include "plugin_frame.h"

#include <QTcpSocket>

#include <glog/logging.h>

namespace {
// What the socket itself keeps of unread bytes, so that a peer pushing data
// cannot make it buffer more than this between two reads.
constexpr qint64 kReadBufferSize = 64 * 1024;
} // namespace

PluginConnection::PluginConnection(QTcpSocket* socket, Handler handler, Timeouts timeouts)
    : QObject(socket)
    , socket(socket)
    , handler(std::move(handler))
    , timeouts(timeouts)
{
    socket->setReadBufferSize(kReadBufferSize);
    connect(socket, &QTcpSocket::readyRead, this, &PluginConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &PluginConnection::closeConnection);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &PluginConnection::onTimeout);
    timer.start(timeouts.header);
}

void PluginConnection::onReadyRead()
{
    if (handled || closing) {
        // One request per connection: whatever follows is dropped.
        socket->readAll();
        return;
    }
    if (buffer.size() < PluginFrame::HeaderSize) {
        buffer += socket->read(PluginFrame::HeaderSize - buffer.size());
        // The first piece must hold the whole header.
        if (buffer.size() < PluginFrame::HeaderSize) {
            closeConnection();
            return;
        }
        payloadLength = PluginFrame::payloadLength(buffer);
        if (payloadLength > PluginFrame::MaxPayloadSize) {
            LOG(WARNING) << "插件请求过大, 关闭连接: " << payloadLength;
            closeConnection();
            return;
        }
        // The rest has a time of its own, however slowly it trickles in.
        timer.start(timeouts.request);
    }
    buffer += socket->read(PluginFrame::HeaderSize + payloadLength - buffer.size());
    if (buffer.size() < PluginFrame::HeaderSize + payloadLength)
        return;
    const QByteArray payload = buffer.mid(PluginFrame::HeaderSize);
    buffer.clear();
    buffer.squeeze();
    handled = true;
    // Bytes beyond the frame are not a request.
    socket->readAll();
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
