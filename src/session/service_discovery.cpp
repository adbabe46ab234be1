#include "service_discovery.h"

#include "host_port.h"
#include "platform/service_config.h"
#include "request_proxy.h"
#include "utils.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <glog/logging.h>

namespace {

// "addr.json" holds two targets of the form host:port, about a hundred bytes.
constexpr qint64 kDiscoveryDocumentMaxBytes = 64 * 1024;

// The snapshot of a large account outgrows the library's default of 4 MB
// (about 45,000 tasks); a bound still keeps a hostile answer from taking
// what memory it likes.
constexpr int kMaxReceiveBytes = 64 * 1024 * 1024;

// The arguments of gRPC's CONNECT handshake (its proxy support sets them for
// a channel it proxies): the address the tunnel is asked for, and the heads
// sent with CONNECT.
const char kConnectServerArgument[] = "grpc.http_connect_server";
const char kConnectHeadersArgument[] = "grpc.http_connect_headers";

} // namespace

Session::CandidateList ServiceDiscovery::candidates()
{
    Session::CandidateList list;

    const QString host = ServiceConfig::value(ServiceConfig::WebHost);
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.addresses().isEmpty()) {
        LOG(WARNING) << "域名解析失败" << qUtf8Printable(host);
    } else {
        const QString address = info.addresses().first().toString();
        list.append({ HostPort::join(address, ServiceConfig::value(ServiceConfig::BusinessPort)),
            HostPort::join(address, ServiceConfig::value(ServiceConfig::FilePort)) });
    }

    appendDocumentPair(list, ServiceConfig::value(ServiceConfig::DiscoveryUrl1), "第一个");
    appendDocumentPair(list, ServiceConfig::value(ServiceConfig::DiscoveryUrl2), "第二个");
    return list;
}

bool ServiceDiscovery::appendDocumentPair(Session::CandidateList& list, const QString& url, const char* name)
{
    QByteArray body;
    QString error;
    if (!Utils::simpleHttpGet(url, body, error, kDiscoveryDocumentMaxBytes)) {
        LOG(WARNING) << "获取" << name << "服务地址文档失败, 地址: " << qUtf8Printable(url)
                     << " 错误: " << qUtf8Printable(error);
        return false;
    }
    const QJsonObject document = QJsonDocument::fromJson(body).object();
    list.append({ document.value("bs").toString(), document.value("lbs").toString() });
    return true;
}

RequestProxy::Route ServiceDiscovery::routeOf(const QString& target)
{
    // A channel is tunnelled by CONNECT, as an https request is; gRPC speaks
    // no SOCKS, and goes direct where that is the proxy named.
    const QUrl address(QStringLiteral("https://") + target);
    if (address.host().isEmpty())
        return RequestProxy::Route();
    RequestProxy::Route route = RequestProxy::forUrl(address);
    if (!route.proxy.startsWith("http://"))
        return RequestProxy::Route();
    return route;
}

std::shared_ptr<grpc::Channel> ServiceDiscovery::connect(const QString& target, std::chrono::milliseconds window)
{
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(kMaxReceiveBytes);
    // The library's own reading of the proxy variables stays off: it reads
    // no_proxy (and no_grpc_proxy) even beside a proxy it is given, and
    // would choose again. The tunnel through the chosen proxy is asked of its
    // CONNECT handshake directly, as its own proxy support does.
    arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    const RequestProxy::Route route = routeOf(target);
    std::string dialled = target.toStdString();
    if (!route.direct()) {
        const QUrl proxy = QUrl::fromEncoded(route.proxy);
        dialled = HostPort::join(proxy.host(), proxy.port()).toStdString();
        arguments.SetString(kConnectServerArgument, target.toStdString());
        arguments.SetString(GRPC_ARG_DEFAULT_AUTHORITY, target.toStdString());
        if (!route.user.isEmpty())
            arguments.SetString(kConnectHeadersArgument,
                "Proxy-Authorization:Basic " + (route.user + ':' + route.password).toBase64().toStdString());
    }
    std::shared_ptr<grpc::Channel> channel
        = grpc::CreateCustomChannel(dialled, grpc::InsecureChannelCredentials(), arguments);
    for (;;) {
        const grpc_connectivity_state state = channel->GetState(true);
        if (state == GRPC_CHANNEL_READY)
            return channel;
        // Every change of state opens a new window; only a quiet window ends the wait.
        if (!channel->WaitForStateChange(state, std::chrono::system_clock::now() + window)) {
            if (!route.direct())
                LOG(ERROR) << "经代理 " << qUtf8Printable(route.shown()) << " 连接 " << qUtf8Printable(target)
                           << " 失败";
            return nullptr;
        }
    }
}
