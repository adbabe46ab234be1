#pragma once

#include <QtGlobal>

class QObject;
class QTcpSocket;

// What a local listener needs of the sockets layer beyond the toolkit's: a
// longer queue of connections that wait to be accepted (the toolkit always
// asks for 50), and cutting an accepted connection off before any socket
// object is made for it.
class ListenSocket
{
public:
    ListenSocket() = delete;

    // Lets the kernel hold up to length made connections for this listening
    // socket until they are accepted (at most the system's limit); false when
    // the socket does not take it.
    static bool setBacklog(qintptr listeningDescriptor, int length);
    // Closes an accepted connection at once with a reset: nothing is sent
    // after it and no closed connection lingers on this side.
    static void refuse(qintptr descriptor);
    // A socket object, child of parent, for an accepted connection; none,
    // and the connection cut off, when the toolkit does not take it.
    static QTcpSocket* adopt(qintptr descriptor, QObject* parent);
};
