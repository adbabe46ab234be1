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
// cut off, so idle connections cannot hold the listener's places; one whose
// header is in gets the request time-out for the rest of its frame, however
// it trickles in; one that does not close after a reply that leaves the
// connection open is cut off after the connection time-out.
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
        std::chrono::milliseconds header { 3000 }; // from accepting to a whole header
        std::chrono::milliseconds request { 10000 }; // from the header to the whole frame
        std::chrono::milliseconds connection { 30000 }; // for the peer to close after a reply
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
    qint64 payloadLength = 0; // once the header is in
    QTimer timer;
    bool handled = false;
    // The handler may spin an event loop (a dialog in the receiving slot);
    // meanwhile nothing may free the socket under it.
    bool handling = false;
    bool closeRequested = false;
    bool closing = false;
};
