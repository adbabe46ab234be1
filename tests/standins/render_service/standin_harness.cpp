#include "standin_harness.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>

using render_standin::StandinConfig;

StandinHarness::StandinHarness(const std::function<void(StandinConfig&)>& tune)
{
    _config.ports = {0, 0, 0, 0, 0, 0};
    _config.stepMs = 3600 * 1000; // tests move the simulation by hand unless they tune the pace
    _config.storage.verifyUpload = false;
    if (tune)
        tune(_config);
    _service = std::make_unique<render_standin::RenderService>(_config);
    QString error;
    if (!_service->start(error))
        ADD_FAILURE() << "stand-in did not start: " << error.toStdString();
    const auto& addresses = _service->addresses();
    _business = vantrelRPC::BusinessService::NewStub(grpc::CreateChannel(
        addresses.target(addresses.business).toStdString(), grpc::InsecureChannelCredentials()));
    _files = vantrelRPC::FileService::NewStub(
        grpc::CreateChannel(addresses.target(addresses.file).toStdString(), grpc::InsecureChannelCredentials()));
}

StandinHarness::~StandinHarness()
{
    _service->stop();
}

std::unique_ptr<httplib::Client> StandinHarness::http(int port) const
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(10, 0);
    return client;
}

std::unique_ptr<grpc::ClientContext> StandinHarness::context(int timeoutMs)
{
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs));
    return context;
}

std::string StandinHarness::mask(const std::string& data, const std::string& key)
{
    std::string masked(data.size(), '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        masked[i] = char(data[i] ^ key[i % key.size()]);
    return masked;
}

StandinHarness::Login StandinHarness::login(const std::string& phone, const std::string& password)
{
    Login result;
    vantrelRPC::ExchangePublicKeyRequest exchange;
    exchange.set_version(1);
    exchange.set_key("0123456789abcdef0123456789abcdef");
    vantrelRPC::ExchangePublicKeyResponse keys;
    result.status = _business->rpcExchangePublicKey(context().get(), exchange, &keys);
    if (!result.status.ok() || keys.basic().code() != 1) {
        result.code = keys.basic().code();
        return result;
    }
    result.sessionKey = keys.sessionkey();
    result.serverKey = keys.key();

    vantrelRPC::LoginOrRegisterRequest request;
    request.set_version(1);
    request.set_sessionkey(result.sessionKey);
    request.set_logintype(protocol::LoginType_MRVN);
    request.set_loginmethod(protocol::LoginMethod_NamePwd);
    request.set_telephonenumber(mask(phone, result.serverKey));
    request.set_password(mask(password, result.serverKey));
    request.set_clientversion("5.0.0.1");
    request.set_mac("00:11:22:33:44:55");
    protocol::LoginOrRegisterResponse response;
    result.status = _business->rpcLogin(context().get(), request, &response);
    result.code = response.basic().code();
    result.msg = response.basic().msg();
    result.userId = response.userid();
    result.asset = response.asset();
    result.token = response.asset().basicasset().token();
    return result;
}

StandinHarness::Login StandinHarness::loginDefault()
{
    const render_standin::AccountConfig& account = _config.accounts.front();
    return login(account.phone.toStdString(), account.password.toStdString());
}

protocol::AssetSyncResponse StandinHarness::poll(const std::string& sessionKey, grpc::Status* status)
{
    vantrelRPC::AssetSyncRequest request;
    request.set_version(1);
    request.set_sessionkey(sessionKey);
    request.set_clientversion("5.0.0.1");
    protocol::AssetSyncResponse response;
    const grpc::Status result = _business->rpcSyncAssert(context().get(), request, &response);
    if (status != nullptr)
        *status = result;
    else
        EXPECT_TRUE(result.ok()) << result.error_message();
    return response;
}

vantrelRPC::QNUploadConfigResponse StandinHarness::uploadConfig(const Login& login, const std::string& renderConfig,
                                                                const std::string& resourceKey, grpc::Status* status,
                                                                qint64 zipSize)
{
    vantrelRPC::QNUploadConfigRequest request;
    request.set_version(1);
    request.set_userid(login.userId);
    request.set_token(login.token);
    request.set_maxname("scene.max");
    request.set_zipmd5("00112233445566778899aabbccddeeff");
    request.set_zipsize(zipSize);
    request.set_resourcekey(resourceKey);
    request.set_renderconfig(renderConfig);
    request.set_maxfilesize(4096);
    request.set_taskstoragetype(protocol::Storage_OSS);
    request.set_clientversion("5.0.0.1");
    vantrelRPC::QNUploadConfigResponse response;
    const grpc::Status result = _files->rpcQNUploadConfig(context().get(), request, &response);
    if (status != nullptr)
        *status = result;
    else
        EXPECT_TRUE(result.ok()) << result.error_message();
    return response;
}

vantrelRPC::QNUploadSucceedNotifyACK StandinHarness::report(const Login& login, const std::string& taskId)
{
    vantrelRPC::QNUploadSucceedNotify request;
    request.set_version(1);
    request.set_userid(login.userId);
    request.set_token(login.token);
    request.set_taskid(taskId);
    vantrelRPC::QNUploadSucceedNotifyACK response;
    const grpc::Status result = _files->rpcQNUploadSucceedNotify(context().get(), request, &response);
    EXPECT_TRUE(result.ok()) << result.error_message();
    return response;
}
