/*
 * Runs a TCP server on its own thread and event loop. startListening() blocks on a future that
 * run() fulfils with the chosen port; a promise can be fulfilled once, so an object serves for one
 * start.
 */
#include "loopback_server_thread.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

void LoopbackServerThread::startListening()
{
    std::future<quint16> port = ready.get_future();
    start();
    listeningPort = port.get();
}

void LoopbackServerThread::narrowConnections(int receiveBytes, int segmentBytes)
{
    receiveBuffer = receiveBytes;
    maxSegment = segmentBytes;
}

void LoopbackServerThread::stop()
{
    quit();
    wait();
}

void LoopbackServerThread::run()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Accepted connections take both from the listening socket.
    const int listener = int(server.socketDescriptor());
    // Set before the port is published, so no client that learns the port from startListening()
    // can connect ahead of these limits.
    if (receiveBuffer > 0)
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (maxSegment > 0)
        setsockopt(listener, IPPROTO_TCP, TCP_MAXSEG, &maxSegment, sizeof maxSegment);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            serve(socket);
    });
    ready.set_value(server.serverPort());
    exec();
}
