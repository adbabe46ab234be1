#include "link_handover.h"

#include "platform/listen_socket.h"
#include "platform/peer_owner.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The names under which the service's web links carry the account token.
const char* const kTokenKeys[] = { "token", "sessionToken", "session_token" };

// A browser's request head is well under this; a connection that sends more,
// or no whole head in time, is cut off.
constexpr qint64 kMaxHead = 16 * 1024;
constexpr std::chrono::seconds kHeadTimeout { 10 };

bool holdsToken(const QUrlQuery& query)
{
    for (const auto& item : query.queryItems()) {
        for (const char* key : kTokenKeys) {
            if (item.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0 && !item.second.isEmpty())
                return true;
        }
    }
    return false;
}

// 256 random bits from the system's generator, as the address's path.
QByteArray unguessablePath()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return '/' + QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

LinkHandover::LinkHandover(QObject* parent)
    : QTcpServer(parent)
{
}

LinkHandover* LinkHandover::instance()
{
    static LinkHandover* const handover = new LinkHandover();
    return handover;
}

bool LinkHandover::needed(const QUrl& link)
{
    if (holdsToken(QUrlQuery(link)))
        return true;
    const QString fragment = link.fragment(QUrl::FullyEncoded);
    const int question = fragment.indexOf(QLatin1Char('?'));
    return question >= 0 && holdsToken(QUrlQuery(fragment.mid(question + 1)));
}

QUrl LinkHandover::offer(const QUrl& link, QString& error)
{
    if (!isListening() && !listen(QHostAddress::LocalHost, 0)) {
        error = errorString();
        return QUrl();
    }
    const QByteArray path = unguessablePath();
    // Encoded, the link is plain ASCII without line breaks: it cannot end
    // the header it stands in.
    offers.insert(path, { link.toEncoded(), QDeadlineTimer(expiresAfter) });
    QTimer::singleShot(expiresAfter, this, [this, path] { drop(path); });
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QString::fromLatin1(path)));
}

void LinkHandover::withdraw(const QUrl& address)
{
    drop(address.path(QUrl::FullyEncoded).toLatin1());
}

void LinkHandover::drop(const QByteArray& path)
{
    if (offers.remove(path) == 0 || !offers.isEmpty())
        return;
    close();
    emit sglSettled();
}

void LinkHandover::incomingConnection(qintptr socketDescriptor)
{
    // Every local user can read the address on the browser's command line:
    // only the user's own programs get an answer.
    if (!PeerOwner::isCurrentUser(socketDescriptor)) {
        ListenSocket::refuse(socketDescriptor);
        return;
    }
    QTcpSocket* socket = ListenSocket::adopt(socketDescriptor, this);
    if (!socket)
        return;
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kHeadTimeout, socket, &QTcpSocket::abort);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        const QByteArray seen = socket->peek(kMaxHead);
        const int end = seen.indexOf("\r\n\r\n");
        if (end < 0) {
            if (seen.size() >= kMaxHead)
                socket->abort();
            return;
        }
        // The whole head is read before the answer, so that closing does
        // not reset the connection under the browser's feet.
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->write(answer(socket->read(end + 4)));
        // Sent now: the program may end once its last address is taken.
        socket->flush();
        socket->disconnectFromHost();
    });
}

QByteArray LinkHandover::answer(const QByteArray& head)
{
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    if (request.size() == 3 && request[0] == "GET" && request[2].startsWith("HTTP/1.")) {
        const auto found = offers.constFind(request[1]);
        if (found != offers.constEnd()) {
            const Offer offer = *found;
            drop(request[1]);
            if (!offer.deadline.hasExpired())
                return "HTTP/1.1 303 See Other\r\nLocation: " + offer.location
                    + "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
        }
    }
    return "HTTP/1.1 404 Not Found\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}
