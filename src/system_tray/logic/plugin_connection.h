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
// A peer that has not sent a whole frame header within the header time-out is
// cut off, so idle connections cannot hold the listener's places; one that
// does not finish its request, or does not close after a reply that leaves the
// connection open, is cut off after the (longer) connection time-out.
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

    struct Timeouts
    {
        std::chrono::milliseconds header;
        std::chrono::milliseconds connection;
    };

    PluginConnection(QTcpSocket* socket, Handler handler, Timeouts timeouts);

private:
    void onReadyRead();
    void onTimeout();
    void respond(const QByteArray& payload);
    void closeConnection();

    QTcpSocket* socket;
    Handler handler;
    Timeouts timeouts;
    QByteArray buffer;
    QTimer timer;
    bool headerSeen = false;
    bool handled = false;
    // The handler may spin an event loop (a dialog in the receiving slot);
    // meanwhile nothing may free the socket under it.
    bool handling = false;
    bool closeRequested = false;
    bool closing = false;
};
