#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <memory>
#include <string>

// Shared pieces of the blocking gRPC calls.
namespace RpcCall {

// A client context whose deadline lies the given time from now.
std::unique_ptr<grpc::ClientContext> withDeadline(std::chrono::milliseconds deadline);

// "<status code> <status message>", as the failure log lines write it.
std::string statusText(const grpc::Status& status);

// Runs one blocking call through stub with a fresh deadline; a session
// without that stub (no log-in yet) fails like an unreachable server.
template <typename Stub, typename Call>
grpc::Status invoke(const std::shared_ptr<Stub>& stub, std::chrono::milliseconds deadline, Call call)
{
    if (!stub)
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "no channel to the service");
    const std::unique_ptr<grpc::ClientContext> context = withDeadline(deadline);
    return call(*stub, context.get());
}

} // namespace RpcCall
