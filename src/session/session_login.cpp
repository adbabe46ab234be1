/*
 * Performs the two business-server calls of a log-in: changeKey obtains the session key and the
 * masking key, then login uses both to send the credentials. Each call checks the transport status
 * first and the server's own code second, and writes to the context only after both passed.
 */
#include "session_login.h"

#include "rpc_call.h"
#include "session_context.h"

#include <glog/logging.h>

bool SessionLogin::changeKey(Session::Context& context)
{
    vantrelRPC::ExchangePublicKeyRequest request;
    request.set_version(1);
    request.set_key(context.clientKey);
    vantrelRPC::ExchangePublicKeyResponse response;
    const grpc::Status status = RpcCall::invoke(context.business(), context.options.rpcDeadline,
        [&](auto& stub, auto* call) { return stub.rpcExchangePublicKey(call, request, &response); });
    if (!status.ok()) {
        LOG(ERROR) << "gRPC 错误: " << status.error_message();
        return false;
    }
    if (response.basic().code() != protocol::ErrorCode_Ok) {
        LOG(ERROR) << "服务器相应错误: " << response.basic().msg();
        return false;
    }
    // Masking needs at least one key byte; the credentials are never sent in clear.
    if (response.key().empty()) {
        LOG(ERROR) << "服务器相应错误: 密钥为空";
        return false;
    }
    // Both keys are stored under one lock and only after every check, so a failed exchange leaves
    // the previous pair intact.
    std::lock_guard<std::mutex> lock(context.stateMutex);
    context.sessionKey = response.sessionkey();
    context.serverKey = response.key();
    return true;
}

bool SessionLogin::login(Session::Context& context, const QString& phone, const QString& password, QString& errorMsg)
{
    vantrelRPC::LoginOrRegisterRequest request;
    {
        // The request is filled under the lock so that session key and masking key belong to the
        // same exchange. The block must end before the call below, because context.business()
        // takes the same mutex and would deadlock.
        std::lock_guard<std::mutex> lock(context.stateMutex);
        const QByteArray key = QByteArray::fromStdString(context.serverKey);
        request.set_version(1);
        request.set_sessionkey(context.sessionKey);
        request.set_logintype(protocol::LoginType_MRVN);
        request.set_loginmethod(protocol::LoginMethod_NamePwd);
        request.set_telephonenumber(Session::xorEncryption(phone.toUtf8(), key).toStdString());
        request.set_password(Session::xorEncryption(password.toUtf8(), key).toStdString());
        request.set_clientversion(context.clientVersion);
        request.set_mac(context.macAddress);
    }
    protocol::LoginOrRegisterResponse response;
    const grpc::Status status = RpcCall::invoke(context.business(), context.options.rpcDeadline,
        [&](auto& stub, auto* call) { return stub.rpcLogin(call, request, &response); });
    if (!status.ok()) {
        LOG(ERROR) << "gRPC 错误: " << status.error_message();
        // An empty text tells the caller that the transport failed, in contrast to a refusal,
        // which carries the server's message.
        errorMsg.clear();
        return false;
    }
    if (response.basic().code() != protocol::ErrorCode_Ok) {
        errorMsg = QString::fromStdString(response.basic().msg());
        LOG(ERROR) << "服务器返回错误: " << response.basic().msg();
        return false;
    }
    // Snapshot and user id change together, so a reader holding the lock cannot see the new id
    // beside the old account's data.
    std::lock_guard<std::mutex> lock(context.stateMutex);
    context.asset.CopyFrom(response.asset());
    context.userId = response.userid();
    return true;
}
