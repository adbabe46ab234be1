/*
 * Builds the requests a client sends and hands back the replies. A login exchanges keys first,
 * then masks its fields with the server key from that exchange; the Login it returns supplies the
 * session key for polling, and the user id and token for asking an upload configuration and
 * reporting the upload. A transport failure goes to the caller's status where there is one and
 * fails the test otherwise. A refusal inside a delivered reply is left for the caller to read from
 * its code.
 */
#include "stub_client.h"

#include "session.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Masked exactly as the client's session masks it.
std::string mask(const std::string& data, const std::string& key)
{
    return Session::xorEncryption(QByteArray::fromStdString(data), QByteArray::fromStdString(key)).toStdString();
}

} // namespace

StubClient::StubClient(const std::string& businessTarget, const std::string& fileTarget)
    : _business(
        vantrelRPC::BusinessService::NewStub(grpc::CreateChannel(businessTarget, grpc::InsecureChannelCredentials())))
    , _files(vantrelRPC::FileService::NewStub(grpc::CreateChannel(fileTarget, grpc::InsecureChannelCredentials())))
{
}

std::unique_ptr<grpc::ClientContext> StubClient::context(int timeoutMs)
{
    auto context = std::make_unique<grpc::ClientContext>();
    // The deadline is a point in time that starts running here, not at the call, and gRPC allows a
    // context for one call only, so each request makes its own just before calling.
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs));
    return context;
}

StubClient::Login StubClient::login(const std::string& phone, const std::string& password)
{
    Login result;
    vantrelRPC::ExchangePublicKeyRequest exchange;
    exchange.set_version(1);
    exchange.set_key("0123456789abcdef0123456789abcdef");
    vantrelRPC::ExchangePublicKeyResponse keys;
    result.status = _business->rpcExchangePublicKey(context().get(), exchange, &keys);
    // Without the two keys there is nothing to log in with, so a transport failure and a refused
    // exchange both end here; the caller tells them apart by status.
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
    // The key belongs to this exchange, which is why each login repeats the exchange instead of
    // reusing an earlier key.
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

protocol::AssetSyncResponse StubClient::poll(const std::string& sessionKey, grpc::Status* status)
{
    vantrelRPC::AssetSyncRequest request;
    request.set_version(1);
    request.set_sessionkey(sessionKey);
    request.set_clientversion("5.0.0.1");
    protocol::AssetSyncResponse response;
    const grpc::Status result = _business->rpcSyncAssert(context().get(), request, &response);
    // Passing a status means the caller expects or judges a failure itself, such as an UNAVAILABLE
    // from a fault. The reply is returned in either case.
    if (status != nullptr)
        *status = result;
    else
        EXPECT_TRUE(result.ok()) << result.error_message();
    return response;
}

vantrelRPC::QNUploadConfigResponse StubClient::uploadConfig(const Login& login, const std::string& renderConfig,
    const std::string& resourceKey, grpc::Status* status, qint64 zipSize)
{
    vantrelRPC::QNUploadConfigRequest request;
    request.set_version(1);
    request.set_userid(login.userId);
    request.set_token(login.token);
    // The upload report test expects the task name "scene", this name without its extension, so
    // the two change together.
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

vantrelRPC::QNUploadSucceedNotifyACK StubClient::report(const Login& login, const std::string& taskId)
{
    vantrelRPC::QNUploadSucceedNotify request;
    request.set_version(1);
    request.set_userid(login.userId);
    request.set_token(login.token);
    request.set_taskid(taskId);
    vantrelRPC::QNUploadSucceedNotifyACK response;
    const grpc::Status result = _files->rpcQNUploadSucceedNotify(context().get(), request, &response);
    // Covers the transport alone: a report for an unknown task still ends OK and is refused
    // through the code in the reply.
    EXPECT_TRUE(result.ok()) << result.error_message();
    return response;
}
