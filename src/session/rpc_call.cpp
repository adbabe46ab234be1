/*
 * Turns a relative wait into an absolute gRPC deadline, and a status into text such as "14 no
 * channel to the service".
 */
#include "rpc_call.h"

namespace RpcCall {

std::unique_ptr<grpc::ClientContext> withDeadline(std::chrono::milliseconds deadline)
{
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + deadline);
    return context;
}

std::string statusText(const grpc::Status& status)
{
    return std::to_string(int(status.error_code())) + " " + status.error_message();
}

} // namespace RpcCall
