/*
 * Declares the gRPC service for login, polling and task handling as overrides of the generated
 * service class. The service keeps no data of its own between calls: what lasts is reached through
 * the shared ServiceContext. Cancel and deletion go through one private template, which takes the
 * TaskBook method to run as an argument.
 */
#pragma once

#include "service_context.h"

#include "vantrelRPC.grpc.pb.h"

#include <QString>
#include <QStringList>

namespace render_standin {

// A forward declaration is enough here, because the class is only named in a pointer-to-member
// type.
class TaskBook;

// The business server: key exchange, login, the account snapshot and the
// task requests.
class BusinessServiceImpl final : public vantrelRPC::BusinessService::Service
{
public:
    // Stores only a reference, so the context must outlive the service.
    explicit BusinessServiceImpl(ServiceContext& context);

    grpc::Status rpcExchangePublicKey(grpc::ServerContext* context, const vantrelRPC::ExchangePublicKeyRequest* request,
        vantrelRPC::ExchangePublicKeyResponse* response) override;
    grpc::Status rpcLogin(grpc::ServerContext* context, const vantrelRPC::LoginOrRegisterRequest* request,
        protocol::LoginOrRegisterResponse* response) override;
    grpc::Status rpcLoginSyn(grpc::ServerContext* context, const vantrelRPC::LoginSynRequest* request,
        vantrelRPC::LoginSynResponse* response) override;
    grpc::Status rpcSyncAssert(grpc::ServerContext* context, const vantrelRPC::AssetSyncRequest* request,
        protocol::AssetSyncResponse* response) override;
    grpc::Status rpcUserCancelTask(grpc::ServerContext* context, const vantrelRPC::UserCancelTaskRequest* request,
        vantrelRPC::UserCancelTaskResponse* response) override;
    grpc::Status rpcUserCleanFinishedTask(grpc::ServerContext* context,
        const vantrelRPC::UserCleanFinishedTaskRequest* request,
        vantrelRPC::UserCleanFinishedTaskResponse* response) override;
    grpc::Status rpcClientHebertRenderTask(grpc::ServerContext* context,
        const vantrelRPC::ClientRenderTaskRequest* request, vantrelRPC::ClientRenderTaskResponse* response) override;

private:
    using TaskAction = int (TaskBook::*)(int, const QStringList&, QString&);
    // Cancel and deletion: the same checks around their task book action.
    template <class Request, class Response>
    grpc::Status taskRequest(const char* method, grpc::ServerContext* context, const Request& request,
        Response* response, TaskAction action);
    std::string webAddress(const QString& address) const;

    // gRPC may run handlers on several threads at once, so whatever they change through this
    // reference has to do its own locking.
    ServiceContext& _context;
};

} // namespace render_standin
