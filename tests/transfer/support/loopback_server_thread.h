#pragma once

#include <QThread>

#include <future>

class QTcpSocket;

// A thread of its own that listens on 127.0.0.1 at a free port and hands each
// new connection to serve() on the thread's event loop, so that a test's peer
// answers while the test waits for a child process. The owner calls stop()
// before the object goes.
class LoopbackServerThread : public QThread
{
public:
    // Starts the thread and returns once it listens.
    void startListening();
    // Before startListening: connections get a receive buffer of about this
    // many bytes and ask for segments of at most maxSegment bytes, so that a
    // peer's sending is held up as soon as the server reads slowly, rather
    // than megabytes later.
    void narrowConnections(int receiveBuffer, int maxSegment);
    void stop();
    quint16 port() const { return listeningPort; }

protected:
    // Runs on the thread; the socket is a child of the listening server.
    virtual void serve(QTcpSocket* socket) = 0;
    void run() override;

private:
    std::promise<quint16> ready;
    int receiveBuffer = 0;
    int maxSegment = 0;
    quint16 listeningPort = 0;
};
