#include "loopback_server_thread.h"

#include <QTcpServer>
#include <QTcpSocket>

void LoopbackServerThread::startListening()
{
    std::future<quint16> port = ready.get_future();
    start();
    listeningPort = port.get();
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
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            serve(socket);
    });
    ready.set_value(server.serverPort());
    exec();
}
