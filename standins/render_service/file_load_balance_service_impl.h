/*
 * Declares the gRPC handler for the rpcGetFileServerAddress call. It holds the shared
 * ServiceContext by reference, not as a copy, so the context must outlive this object.
 */
#pragma once

#include "service_context.h"

#include "vantrelRPC.grpc.pb.h"

namespace render_standin {

// Names the file server's gRPC target.
class FileLoadBalanceServiceImpl final : public vantrelRPC::FileLoadBalanceService::Service
{
public:
    explicit FileLoadBalanceServiceImpl(ServiceContext& context);

    grpc::Status rpcGetFileServerAddress(grpc::ServerContext* context,
        const vantrelRPC::GetFileServerAddressRequest* request,
        vantrelRPC::GetFileServerAddressResponse* response) override;

private:
    ServiceContext& _context;
};

} // namespace render_standin
