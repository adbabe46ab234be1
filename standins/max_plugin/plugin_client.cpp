/*
 * Looks up the port the client published and exchanges one request and reply with it over a local
 * TCP connection. findPort() reads a token from the chosen place and decodes it to a number.
 * send() writes a ten-digit length and the payload, then collects bytes until the announced length
 * is there, the connection ends or the time runs out.
 */
#include "plugin_client.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/registry.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

namespace {

constexpr int kHeaderSize = 10;

// The token is base64 text whose first run of digits is the port: decoded text "port=8080" gives
// 8080. Text without digits gives -1, and a number too large for int gives 0.
int portFromToken(const QString& token)
{
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(token.toLatin1()));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+)")).match(decoded);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool allDigits(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (c < '0' || c > '9')
            return false;
    }
    // An empty array would pass the loop, but it is no number.
    return !bytes.isEmpty();
}

} // namespace

int PluginClient::findPort(PortSource source)
{
    QString token;
    if (source == PortSource::Ini) {
        QSettings ini(Filepath::join({ AppPaths::dataRoot(), QStringLiteral("plugin") }), QSettings::IniFormat);
        token = ini.value(QStringLiteral("settings/server_port")).toString();
    } else {
        token = Registry::value(QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/MRVN/Vantrel"), QStringLiteral("RPC_PARAM"))
                    .toString();
    }
    return token.isEmpty() ? -1 : portFromToken(token);
}

PluginClient::PluginClient(int port, int timeoutMs)
    : port(port)
    , timeoutMs(timeoutMs)
{
}

PluginClient::Reply PluginClient::send(const QByteArray& payload) const
{
    Reply reply;
    QTcpSocket socket;
    // The cast keeps only the low 16 bits, so the caller must check the range first: 65616 would
    // become port 80.
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    if (!socket.waitForConnected(timeoutMs)) {
        reply.error = socket.errorString();
        return reply;
    }
    // The header counts bytes, padded with zeros on the left: 42 bytes of payload are preceded by
    // "0000000042".
    socket.write(QByteArray::number(payload.size()).rightJustified(kHeaderSize, '0') + payload);
    socket.waitForBytesWritten(timeoutMs);

    // Read until the frame is complete or the client closes the connection.
    QByteArray data;
    // This limit covers the reply alone; connecting and writing each have their own wait of
    // timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        data += socket.readAll();
        // With the header "0000000005" the frame is complete at 15 bytes.
        if (data.size() >= kHeaderSize && allDigits(data.left(kHeaderSize))
            && data.size() >= kHeaderSize + data.left(kHeaderSize).toLongLong())
            break;
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            break;
        // At least 1 ms is asked for, as the deadline may pass between the test above and this
        // call.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    data += socket.readAll();
    reply.received = !data.isEmpty();
    reply.framed = data.size() >= kHeaderSize && allDigits(data.left(kHeaderSize));
    reply.payload = reply.framed ? data.mid(kHeaderSize, int(data.left(kHeaderSize).toLongLong())) : data;
    if (!reply.received)
        reply.error = QStringLiteral("no reply");
    // The plug-in closes the connection once it has read the reply.
    socket.disconnectFromHost();
    return reply;
}
