#pragma once

#include <QTcpServer>

#include <chrono>

class RefusalLog;

// The plug-in listener's server on the loopback address. Only a connection
// whose other end belongs to the user's own programs becomes a socket; any
// other is cut off as soon as it is accepted, before anything is made for
// it, so another user's flood of connections costs little. Every connection
// the kernel holds is taken at each wake, and the queue of connections that
// wait to be taken is long enough that a burst does not keep the user's own
// plug-in out.
class PluginServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit PluginServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 at a port the system picks.
    bool listenOnLoopback();
    // How often the refused connections are logged (a minute).
    void setRefusalLogInterval(std::chrono::milliseconds interval);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    RefusalLog* refusals;
};
