#include "plugin_server.h"

#include "platform/listen_socket.h"
#include "platform/peer_owner.h"
#include "refusal_log.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <glog/logging.h>

#include <unistd.h>

namespace {
// Connections that may wait for the GUI thread, against the toolkit's 50.
constexpr int kBacklog = 1024;
} // namespace

PluginServer::PluginServer(QObject* parent)
    : QTcpServer(parent)
    , refusals(new RefusalLog(this))
{
}

bool PluginServer::listenOnLoopback()
{
    if (!listen(QHostAddress::LocalHost, 0))
        return false;
    if (!ListenSocket::setBacklog(socketDescriptor(), kBacklog))
        LOG(WARNING) << "插件监听队列设置失败";
    return true;
}

void PluginServer::setRefusalLogInterval(std::chrono::milliseconds interval)
{
    refusals->setInterval(interval);
}

void PluginServer::incomingConnection(qintptr socketDescriptor)
{
    // The requests start uploads and read the account: only the user's own
    // programs (the plug-in in their 3ds Max, a second copy of the client)
    // may send them, and nobody else may hold the places.
    const std::optional<uid_t> owner = PeerOwner::userOf(socketDescriptor);
    if (!owner || *owner != ::geteuid()) {
        refusals->count(owner ? RefusalLog::Reason::OtherUser : RefusalLog::Reason::UnknownOwner);
        ListenSocket::refuse(socketDescriptor);
        return;
    }
    if (QTcpSocket* socket = ListenSocket::adopt(socketDescriptor, this))
        addPendingConnection(socket);
}
