#pragma once

#include <QByteArray>
#include <QString>

// The plug-in's side of the local protocol: finds the client's listener where
// the client publishes it and sends one framed request per connection.
class PluginClient
{
public:
    enum class PortSource { Ini, Registry };

    struct Reply
    {
        bool received = false; // something came back
        bool framed = false; // it carried the ten-digit header
        QByteArray payload; // the payload, or the bare bytes when not framed
        QString error;
    };

    // The port from the INI file "plugin" under the data root, or from the
    // user's registry value; -1 when it is not published.
    static int findPort(PortSource source);

    explicit PluginClient(int port, int timeoutMs = 10000);

    Reply send(const QByteArray& payload) const;

private:
    int port;
    int timeoutMs;
};
