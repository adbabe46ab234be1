/*
 * Runs an in-process gRPC server whose generic handler logs each call it receives and then answers
 * it with a fixed status, fixed bytes or silence. The library calls the handler on its own
 * threads, which create one self-deleting reactor per call. The log is therefore guarded by a
 * mutex, while the mode and reply bytes are constant and read without it.
 */
#include "rpc_probe_server.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>

#include <stdexcept>

namespace {

class AnswerReactor : public grpc::ServerGenericBidiReactor
{
public:
    // Neither constructor reads the request. Operations started here are queued by gRPC until the
    // reactor has been bound to its call.
    explicit AnswerReactor(grpc::Status status) { Finish(status); }
    explicit AnswerReactor(const std::string& bytes)
    {
        grpc::Slice slice(bytes);
        answer_ = grpc::ByteBuffer(&slice, 1);
        StartWriteAndFinish(&answer_, grpc::WriteOptions(), grpc::Status::OK);
    }
    void OnDone() override { delete this; }

private:
    // The write is asynchronous and uses this buffer after the constructor returns, so it has to
    // be a member and not a local.
    grpc::ByteBuffer answer_;
};

// Starts no operation, so the call stays open until it is cancelled or its deadline passes.
// OnCancel must call Finish, since OnDone, which frees the reactor, comes only after that.
class HoldReactor : public grpc::ServerGenericBidiReactor
{
public:
    void OnCancel() override { Finish(grpc::Status::CANCELLED); }
    void OnDone() override { delete this; }
};

} // namespace

class RpcProbeServer::Handler : public grpc::CallbackGenericService
{
public:
    explicit Handler(RpcProbeServer& owner)
        : owner_(owner)
    {
    }

    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override
    {
        // Recording comes before any answer, so a client that has its status can already find the
        // call in calls().
        owner_.record({ context->method(), context->deadline() });
        switch (owner_.mode_) {
        case Mode::Abort:
            return new AnswerReactor(grpc::Status(grpc::StatusCode::ABORTED, kAbortMessage));
        case Mode::ReplyBytes:
            return new AnswerReactor(owner_.replyBytes_);
        case Mode::Hold:
            break;
        }
        return new HoldReactor;
    }

private:
    RpcProbeServer& owner_;
};

RpcProbeServer::RpcProbeServer(Mode mode, std::string replyBytes, std::vector<grpc::Service*> services)
    : mode_(mode)
    , replyBytes_(std::move(replyBytes))
    , handler_(std::make_unique<Handler>(*this))
{
    grpc::ServerBuilder builder;
    // Port 0 asks the system for a free port; BuildAndStart writes the chosen one here, and it
    // stays 0 if binding fails.
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    for (grpc::Service* service : services)
        builder.RegisterService(service);
    builder.RegisterCallbackGenericService(handler_.get());
    server_ = builder.BuildAndStart();
    if (!server_ || port == 0)
        throw std::runtime_error("the probe server could not listen on 127.0.0.1");
    address_ = "127.0.0.1:" + std::to_string(port);
}

RpcProbeServer::~RpcProbeServer()
{
    // Held calls are cancelled at once rather than waited for.
    server_->Shutdown(std::chrono::system_clock::now());
    // Returns once the running calls are done, so no reactor or handler still uses the members
    // destroyed next.
    server_->Wait();
}

std::shared_ptr<grpc::Channel> RpcProbeServer::channel() const
{
    return grpc::CreateChannel(address_, grpc::InsecureChannelCredentials());
}

std::vector<RpcProbeServer::Call> RpcProbeServer::calls() const
{
    // Returns a copy made under the lock, so the caller can walk it while further calls are being
    // recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void RpcProbeServer::record(Call call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}
