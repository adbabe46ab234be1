#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/impl/codegen/service_type.h>
#include <grpcpp/server.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A gRPC server on 127.0.0.1 and a free port. Calls that no registered service
// takes reach a generic handler, which records the path and deadline the call
// arrived with and then answers as its mode says.
class RpcProbeServer
{
public:
    enum class Mode {
        Abort, // status ABORTED with kAbortMessage
        ReplyBytes, // status OK with the given bytes as the answer
        Hold, // never answers; the call ends by the client's deadline
    };
    struct Call
    {
        std::string method;
        std::chrono::system_clock::time_point deadline;
    };
    static constexpr const char* kAbortMessage = "probe";

    explicit RpcProbeServer(Mode mode, std::string replyBytes = {}, std::vector<grpc::Service*> services = {});
    ~RpcProbeServer();

    std::shared_ptr<grpc::Channel> channel() const;
    std::vector<Call> calls() const;

private:
    class Handler;
    friend class Handler;
    void record(Call call);

    const Mode mode_;
    const std::string replyBytes_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::unique_ptr<Handler> handler_;
    std::unique_ptr<grpc::Server> server_;
    std::string address_;
};
