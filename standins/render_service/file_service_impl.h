/*
 * Declares the gRPC handlers for asking where to upload and for reporting the upload done. gRPC
 * may run them on several threads at once; the class holds only a reference to the ServiceContext,
 * which must outlive it.
 */
#pragma once

#include "service_context.h"

#include "vantrelRPC.grpc.pb.h"

namespace render_standin {

// The file server: the upload configuration and the upload report.
class FileServiceImpl final : public vantrelRPC::FileService::Service
{
public:
    explicit FileServiceImpl(ServiceContext& context);

    grpc::Status rpcQNUploadConfig(grpc::ServerContext* context, const vantrelRPC::QNUploadConfigRequest* request,
        vantrelRPC::QNUploadConfigResponse* response) override;
    grpc::Status rpcQNUploadSucceedNotify(grpc::ServerContext* context,
        const vantrelRPC::QNUploadSucceedNotify* request, vantrelRPC::QNUploadSucceedNotifyACK* response) override;

private:
    ServiceContext& _context;
};

} // namespace render_standin
