#pragma once

#include "render_service.h"
#include "stub_client.h"

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Client;
}

// A render service stand-in in the test's own process on free loopback
// ports, with the client's stubs on its two gRPC servers.
class StandinHarness
{
public:
    using Login = StubClient::Login;

    // tune adjusts the configuration before the stand-in starts.
    explicit StandinHarness(const std::function<void(render_standin::StandinConfig&)>& tune = {});
    ~StandinHarness();

    render_standin::RenderService& service() { return *_service; }
    const render_standin::StandinConfig& config() const { return _config; }
    StubClient& client() { return *_client; }
    vantrelRPC::BusinessService::Stub& business() { return _client->business(); }
    vantrelRPC::FileService::Stub& files() { return _client->files(); }
    // An HTTP client on one of the web host's ports.
    std::unique_ptr<httplib::Client> http(int port) const;
    int webPort() const { return _service->addresses().web; }

    Login login(const std::string& phone, const std::string& password) { return _client->login(phone, password); }
    Login loginDefault();
    protocol::AssetSyncResponse poll(const std::string& sessionKey, grpc::Status* status = nullptr)
    {
        return _client->poll(sessionKey, status);
    }
    vantrelRPC::QNUploadConfigResponse uploadConfig(const Login& login, const std::string& renderConfig,
        const std::string& resourceKey, grpc::Status* status = nullptr)
    {
        return _client->uploadConfig(login, renderConfig, resourceKey, status);
    }
    vantrelRPC::QNUploadSucceedNotifyACK report(const Login& login, const std::string& taskId)
    {
        return _client->report(login, taskId);
    }
    static std::unique_ptr<grpc::ClientContext> context(int timeoutMs = 5000) { return StubClient::context(timeoutMs); }

private:
    render_standin::StandinConfig _config;
    std::unique_ptr<render_standin::RenderService> _service;
    std::unique_ptr<StubClient> _client;
};
