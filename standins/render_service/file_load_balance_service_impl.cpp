/*
 * Answers the lookup of the file server with the address held in the shared context, once
 * admission lets the call through.
 */
#include "file_load_balance_service_impl.h"

#include "grpc_admission.h"
#include "public_addresses.h"

namespace render_standin {

FileLoadBalanceServiceImpl::FileLoadBalanceServiceImpl(ServiceContext& context)
    : _context(context)
{
}

grpc::Status FileLoadBalanceServiceImpl::rpcGetFileServerAddress(grpc::ServerContext* context,
    const vantrelRPC::GetFileServerAddressRequest* request, vantrelRPC::GetFileServerAddressResponse* response)
{
    // The null means admit gets no answer head to write a refusal into.
    if (auto ended = admit(_context.gate, context, "rpcGetFileServerAddress", *request, nullptr))
        return *ended;
    response->set_rpcaddr(_context.addresses.target(_context.addresses.file).toStdString());
    return grpc::Status::OK;
}

} // namespace render_standin
