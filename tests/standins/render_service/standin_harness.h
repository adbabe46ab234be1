#pragma once

#include "render_service.h"

#include "vantrelRPC.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Client;
}

// A render service stand-in in the test's own process on free loopback
// ports, with client stubs on its two gRPC servers and the steps a client
// takes to log in.
class StandinHarness
{
public:
    // tune adjusts the configuration before the stand-in starts.
    explicit StandinHarness(const std::function<void(render_standin::StandinConfig&)>& tune = {});
    ~StandinHarness();

    render_standin::RenderService& service() { return *_service; }
    const render_standin::StandinConfig& config() const { return _config; }
    vantrelRPC::BusinessService::Stub& business() { return *_business; }
    vantrelRPC::FileService::Stub& files() { return *_files; }
    // An HTTP client on one of the web host's ports.
    std::unique_ptr<httplib::Client> http(int port) const;
    int webPort() const { return _service->addresses().web; }

    struct Login
    {
        grpc::Status status;
        int code = 0;
        std::string msg;
        std::string sessionKey;
        std::string serverKey;
        int userId = -1;
        std::string token;
        protocol::Asset asset;
    };
    // Key exchange and login as the client makes them, with the fields masked.
    Login login(const std::string& phone, const std::string& password);
    Login loginDefault();

    protocol::AssetSyncResponse poll(const std::string& sessionKey, grpc::Status* status = nullptr);
    vantrelRPC::QNUploadConfigResponse uploadConfig(const Login& login, const std::string& renderConfig,
                                                    const std::string& resourceKey, grpc::Status* status = nullptr,
                                                    qint64 zipSize = 1000);
    vantrelRPC::QNUploadSucceedNotifyACK report(const Login& login, const std::string& taskId);

    static std::string mask(const std::string& data, const std::string& key);
    static std::unique_ptr<grpc::ClientContext> context(int timeoutMs = 5000);

private:
    render_standin::StandinConfig _config;
    std::unique_ptr<render_standin::RenderService> _service;
    std::unique_ptr<vantrelRPC::BusinessService::Stub> _business;
    std::unique_ptr<vantrelRPC::FileService::Stub> _files;
};
