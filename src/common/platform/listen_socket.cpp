/*
 * Works on raw socket descriptors; adopt() hands one to Qt and falls back on refuse(), so a null
 * result leaves the caller nothing to close.
 */
#include "listen_socket.h"

#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

bool ListenSocket::setBacklog(qintptr listeningDescriptor, int length)
{
    // Listening again on a listening socket only changes its backlog.
    return ::listen(int(listeningDescriptor), length) == 0;
}

void ListenSocket::refuse(qintptr descriptor)
{
    // Linger switched on with zero seconds makes close() drop unsent data and send a reset instead
    // of a FIN.
    const linger reset { 1, 0 };
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(int(descriptor));
}

QTcpSocket* ListenSocket::adopt(qintptr descriptor, QObject* parent)
{
    auto* socket = new QTcpSocket(parent);
    if (socket->setSocketDescriptor(descriptor))
        return socket;
    delete socket;
    refuse(descriptor);
    return nullptr;
}
