/*
 * Answers the client's key exchange, login, notices, polls and task requests. Each call first
 * passes admit, which may end it early; calls that need a login then resolve their session with
 * activeUser before they touch snapshots or tasks. A request turned down in these methods still
 * returns the gRPC status OK, with the reason as a code in the head of the answer. Login and
 * polling share one stamp per session: a successful answer stores the stamp of the data it
 * carried, and the next poll asks for the changes after it.
 */
#include "business_service_impl.h"

#include "account_registry.h"
#include "fault_switches.h"
#include "grpc_admission.h"
#include "public_addresses.h"
#include "session_check.h"
#include "snapshot_builder.h"
#include "standin_config.h"
#include "task_book.h"

#include <QJsonArray>

namespace render_standin {

namespace {

// Order and duplicates stay as the client sent them.
QStringList idsOf(const google::protobuf::RepeatedPtrField<std::string>& ids)
{
    QStringList list;
    for (const std::string& id : ids)
        list.append(QString::fromStdString(id));
    return list;
}

} // namespace

BusinessServiceImpl::BusinessServiceImpl(ServiceContext& context)
    : _context(context)
{
}

std::string BusinessServiceImpl::webAddress(const QString& address) const
{
    // Only an address that starts with a slash gets the web base in front: "/a.png" becomes
    // webBase() + "/a.png". Full addresses and empty ones pass through unchanged.
    return (address.startsWith('/') ? _context.addresses.webBase() + address : address).toStdString();
}

grpc::Status BusinessServiceImpl::rpcExchangePublicKey(grpc::ServerContext* context,
    const vantrelRPC::ExchangePublicKeyRequest* request, vantrelRPC::ExchangePublicKeyResponse* response)
{
    if (auto ended = admit(_context.gate, context, "rpcExchangePublicKey", *request, response->mutable_basic()))
        return *ended;
    // Checked before exchangeKeys, so a request without a client key never asks the registry for
    // new keys.
    if (request->key().empty()) {
        setHead(response->mutable_basic(), protocol::ErrorCode_ParameterError, QString::fromUtf8("缺少客户端密钥"));
        return grpc::Status::OK;
    }
    const AccountRegistry::Keys keys = _context.accounts.exchangeKeys();
    setHead(response->mutable_basic(), protocol::ErrorCode_Ok);
    response->set_sessionkey(keys.sessionKey.toStdString());
    // With the fault on, the code stays Ok and the session key still goes out; only the server key
    // is left empty.
    if (!_context.gate.faults().emptyKey())
        response->set_key(keys.serverKey.toStdString());
    return grpc::Status::OK;
}

grpc::Status BusinessServiceImpl::rpcLogin(grpc::ServerContext* context,
    const vantrelRPC::LoginOrRegisterRequest* request, protocol::LoginOrRegisterResponse* response)
{
    // The password is recorded by its length only.
    QJsonObject fields = protoToJson(*request);
    // The swap must come before admit, which receives these fields; afterwards the password would
    // already have been passed on. A password of 11 bytes becomes "<11 bytes>".
    if (fields.contains("password"))
        fields.insert("password", QStringLiteral("<%1 bytes>").arg(request->password().size()));
    if (auto ended = admit(_context.gate, context, "rpcLogin", fields, response->mutable_basic()))
        return *ended;
    if (request->logintype() != protocol::LoginType_MRVN || request->loginmethod() != protocol::LoginMethod_NamePwd) {
        setHead(response->mutable_basic(), protocol::ErrorCode_ParameterError, QString::fromUtf8("不支持的登录方式"));
        return grpc::Status::OK;
    }
    const QString sessionKey = QString::fromStdString(request->sessionkey());
    const LoginOutcome outcome = _context.accounts.login(sessionKey,
        QByteArray::fromStdString(request->telephonenumber()), QByteArray::fromStdString(request->password()));
    setHead(response->mutable_basic(), outcome.code, outcome.msg);
    // A failed login carries only code and message; the account data, user id and token below stay
    // unset.
    if (outcome.code != protocol::ErrorCode_Ok)
        return grpc::Status::OK;
    // The stamp comes from the snapshot call itself. Reading the clock afterwards could mark a
    // change made in between as seen, and no later poll would send it.
    qint64 stamp = 0;
    *response->mutable_asset() = _context.snapshots.whole(outcome.userId, &stamp);
    _context.accounts.markSeen(sessionKey, stamp);
    response->set_userid(outcome.userId);
    response->set_token(_context.accounts.token(outcome.userId).toStdString());
    return grpc::Status::OK;
}

grpc::Status BusinessServiceImpl::rpcLoginSyn(
    grpc::ServerContext* context, const vantrelRPC::LoginSynRequest* request, vantrelRPC::LoginSynResponse* response)
{
    if (auto ended = admit(_context.gate, context, "rpcLoginSyn", *request, response->mutable_basic()))
        return *ended;
    // activeUser is given the head of the answer to fill, so the early return adds nothing to it.
    if (!activeUser(_context.accounts, request->sessionkey(), response->mutable_basic()))
        return grpc::Status::OK;
    // Code 0 ("unknown") is how some servers answer a good notices request.
    setHead(response->mutable_basic(),
        _context.gate.faults().noticesCodeZero() ? protocol::ErrorCode_Unknown : protocol::ErrorCode_Ok);
    // A missing field in a configured entry becomes an empty text, and the entry still yields a
    // notice.
    for (const QJsonValue& value : _context.config.notices) {
        vantrelRPC::LoginSynSet* notice = response->add_pmd();
        notice->set_content(value.toObject().value("content").toString().toStdString());
        notice->set_gourl(webAddress(value.toObject().value("goUrl").toString()));
    }
    for (const QJsonValue& value : _context.config.adverts) {
        vantrelRPC::LoginSynSet* advert = response->add_ad();
        advert->set_imgurl(webAddress(value.toObject().value("imgUrl").toString()));
        advert->set_gourl(webAddress(value.toObject().value("goUrl").toString()));
    }
    return grpc::Status::OK;
}

grpc::Status BusinessServiceImpl::rpcSyncAssert(
    grpc::ServerContext* context, const vantrelRPC::AssetSyncRequest* request, protocol::AssetSyncResponse* response)
{
    if (auto ended = admit(_context.gate, context, "rpcSyncAssert", *request, response->mutable_basic()))
        return *ended;
    const std::optional<int> userId = activeUser(_context.accounts, request->sessionkey(), response->mutable_basic());
    if (!userId)
        return grpc::Status::OK;
    // Asked only after the session check, so polls from a dead session don't use up the
    // pollCodeAfter countdown. The forced answer returns before markSeen, so pending changes stay
    // due for the next good poll.
    const int forced = _context.gate.faults().takePollCode();
    if (forced != 0) {
        setHead(response->mutable_basic(), forced, QString::fromUtf8("登录状态已失效"));
        return grpc::Status::OK;
    }
    const QString sessionKey = QString::fromStdString(request->sessionkey());
    qint64 stamp = 0;
    *response->mutable_asset()
        = _context.snapshots.changes(*userId, _context.accounts.session(sessionKey).seenStamp, &stamp);
    // Moves the session forward to the stamp of this answer; without it the next poll would send
    // the same changes again.
    _context.accounts.markSeen(sessionKey, stamp);
    setHead(response->mutable_basic(), protocol::ErrorCode_Ok);
    response->set_loadingseconds(_context.config.pollSeconds);
    return grpc::Status::OK;
}

// The request types share no base class here, so a template reads their sessionkey and taskid
// fields. The action is a pointer to a TaskBook method, which lets both callers below share the
// same order of checks.
template <class Request, class Response>
grpc::Status BusinessServiceImpl::taskRequest(
    const char* method, grpc::ServerContext* context, const Request& request, Response* response, TaskAction action)
{
    if (auto ended = admit(_context.gate, context, method, request, response->mutable_basic()))
        return *ended;
    const std::optional<int> userId = activeUser(_context.accounts, request.sessionkey(), response->mutable_basic());
    if (!userId)
        return grpc::Status::OK;
    if (request.taskid().empty()) {
        setHead(response->mutable_basic(), protocol::ErrorCode_ParameterError, QString::fromUtf8("没有任务"));
        return grpc::Status::OK;
    }
    QString msg;
    // The action returns the code and may fill msg; both go into the head as they are, so the task
    // book decides how the outcome reads.
    const int code = (_context.tasks.*action)(*userId, idsOf(request.taskid()), msg);
    setHead(response->mutable_basic(), code, msg);
    return grpc::Status::OK;
}

grpc::Status BusinessServiceImpl::rpcUserCancelTask(grpc::ServerContext* context,
    const vantrelRPC::UserCancelTaskRequest* request, vantrelRPC::UserCancelTaskResponse* response)
{
    return taskRequest("rpcUserCancelTask", context, *request, response, &TaskBook::cancel);
}

grpc::Status BusinessServiceImpl::rpcUserCleanFinishedTask(grpc::ServerContext* context,
    const vantrelRPC::UserCleanFinishedTaskRequest* request, vantrelRPC::UserCleanFinishedTaskResponse* response)
{
    return taskRequest("rpcUserCleanFinishedTask", context, *request, response, &TaskBook::clean);
}

grpc::Status BusinessServiceImpl::rpcClientHebertRenderTask(grpc::ServerContext* context,
    const vantrelRPC::ClientRenderTaskRequest* request, vantrelRPC::ClientRenderTaskResponse* response)
{
    // The answer has no fields; a refusal can only show as an empty answer.
    if (auto ended = admit(_context.gate, context, "rpcClientHebertRenderTask", *request, nullptr))
        return *ended;
    // Admission is all this call does: it looks up no session and changes no task.
    return grpc::Status::OK;
}

} // namespace render_standin
