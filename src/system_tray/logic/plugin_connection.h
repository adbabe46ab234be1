#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QTcpSocket;

// One connection of the plug-in listener: collects one framed request, hands
// its payload to the handler and writes the handler's reply. The connection
// lives as a child of its socket; closing it frees the socket and the buffer.
// A peer that does not finish its request, or does not close after a reply
// that leaves the connection open, is cut off after the time-out.
class PluginConnection : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        QByteArray bytes; // written as they are
        bool keepOpen = false; // the peer closes the connection
    };
    using Handler = std::function<Reply(const QByteArray& payload)>;

    PluginConnection(QTcpSocket* socket, Handler handler, std::chrono::milliseconds timeout);

private:
    void onReadyRead();
    void onTimeout();
    void respond(const QByteArray& payload);
    void closeConnection();

    QTcpSocket* socket;
    Handler handler;
    std::chrono::milliseconds timeout;
    QByteArray buffer;
    QTimer timer;
    bool handled = false;
    // The handler may spin an event loop (a dialog in the receiving slot);
    // meanwhile nothing may free the socket under it.
    bool handling = false;
    bool closeRequested = false;
    bool closing = false;
};
