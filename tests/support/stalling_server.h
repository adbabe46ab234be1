#pragma once

#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// An HTTP server on 127.0.0.1 that accepts connections and never answers.
// It accepts on the test's thread, while that thread handles its events.
class StallingServer : public QTcpServer
{
public:
    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setParent(this);
                ++accepted;
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path = QStringLiteral("/stall.png")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
    // Connections accepted so far.
    int connections() const { return accepted; }

private:
    int accepted = 0;
};
