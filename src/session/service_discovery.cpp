#include "service_discovery.h"

#include "host_port.h"
#include "platform/service_config.h"
#include "utils.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <grpcpp/create_channel.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/security/credentials.h>

#include <glog/logging.h>

namespace {

// "addr.json" holds two targets of the form host:port, about a hundred bytes.
constexpr qint64 kDiscoveryDocumentMaxBytes = 64 * 1024;

// The snapshot of a large account outgrows the library's default of 4 MB
// (about 45,000 tasks); a bound still keeps a hostile answer from taking
// what memory it likes.
constexpr int kMaxReceiveBytes = 64 * 1024 * 1024;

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

std::shared_ptr<grpc::Channel> ServiceDiscovery::connect(const QString& target, std::chrono::milliseconds window)
{
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(kMaxReceiveBytes);
    std::shared_ptr<grpc::Channel> channel
        = grpc::CreateCustomChannel(target.toStdString(), grpc::InsecureChannelCredentials(), arguments);
    for (;;) {
        const grpc_connectivity_state state = channel->GetState(true);
        if (state == GRPC_CHANNEL_READY)
            return channel;
        // Every change of state opens a new window; only a quiet window ends the wait.
        if (!channel->WaitForStateChange(state, std::chrono::system_clock::now() + window))
            return nullptr;
    }
}
