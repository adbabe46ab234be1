#pragma once

#include "vantrelRPC.grpc.pb.h"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One stub of each service on a shared channel.
struct RpcStubs
{
    explicit RpcStubs(const std::shared_ptr<grpc::Channel>& channel);

    std::unique_ptr<vantrelRPC::BusinessService::Stub> business;
    std::unique_ptr<vantrelRPC::FileLoadBalanceService::Stub> balance;
    std::unique_ptr<vantrelRPC::FileService::Stub> file;
};

// One method of the schema as a client reaches it: its full path and a call
// through the generated stub with empty messages, returning the final status.
struct RpcCall
{
    std::string path;
    std::function<grpc::Status(const RpcStubs&, grpc::ClientContext*)> call;
};

// All 24 methods in the order of the schema.
const std::vector<RpcCall>& rpcCallTable();

const RpcCall& rpcCall(const std::string& path);
