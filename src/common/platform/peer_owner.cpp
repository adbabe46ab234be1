#include "peer_owner.h"

#include <QAbstractSocket>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QtEndian>

#include <unistd.h>

#include <cstring>

namespace {

// A socket of the kernel's TCP tables: /proc/net/tcp and /proc/net/tcp6 list
// one per line, "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...",
// each address as hex words in the kernel's byte order, a colon and the
// port as four hex digits.
struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
};

bool parseEndpoint(const QByteArray& field, Endpoint& endpoint)
{
    const int colon = field.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArray hex = field.left(colon);
    bool ok = false;
    endpoint.port = quint16(field.mid(colon + 1).toUInt(&ok, 16));
    if (!ok)
        return false;
    if (hex.size() == 8) {
        const quint32 word = hex.toUInt(&ok, 16);
        // The word holds the address's bytes in network order as they lie
        // in memory.
        endpoint.address = QHostAddress(qFromBigEndian(word));
        return ok;
    }
    if (hex.size() == 32) {
        Q_IPV6ADDR bytes;
        for (int i = 0; i < 4; ++i) {
            const quint32 word = hex.mid(i * 8, 8).toUInt(&ok, 16);
            if (!ok)
                return false;
            std::memcpy(bytes.c + i * 4, &word, 4);
        }
        endpoint.address = QHostAddress(bytes);
        return true;
    }
    return false;
}

bool sameEndpoint(const Endpoint& endpoint, const QHostAddress& address, quint16 port)
{
    return endpoint.port == port && endpoint.address.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

constexpr char kTimeWait[] = "06";

} // namespace

std::optional<uid_t> PeerOwner::userOf(const QAbstractSocket& socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return std::nullopt;
    // The peer's socket is the one whose own end is our peer and whose far
    // end is us.
    const QHostAddress peerAddress = socket.peerAddress();
    const quint16 peerPort = socket.peerPort();
    const QHostAddress localAddress = socket.localAddress();
    const quint16 localPort = socket.localPort();
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 8 || fields.at(3) == kTimeWait)
                continue;
            Endpoint own;
            Endpoint far;
            if (!parseEndpoint(fields.at(1), own) || !parseEndpoint(fields.at(2), far))
                continue;
            if (!sameEndpoint(own, peerAddress, peerPort) || !sameEndpoint(far, localAddress, localPort))
                continue;
            bool ok = false;
            const uint uid = fields.at(7).toUInt(&ok);
            if (ok)
                return uid_t(uid);
        }
    }
    return std::nullopt;
}

bool PeerOwner::isCurrentUser(const QAbstractSocket& socket)
{
    const std::optional<uid_t> owner = userOf(socket);
    return owner && *owner == geteuid();
}
