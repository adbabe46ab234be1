/*
 * Builds a table that pairs each RPC path with a function calling that method through a stub, and
 * looks rows up by path. Unary rows come from one template that deduces the stub and message types
 * from a member pointer; the client-streaming and server-streaming rows are written out as
 * lambdas. Every row sends default-constructed messages and hands back only the final status, so
 * callers can run all rows in one loop. The table is built on first use and then shared read-only.
 */
#include "rpc_call_table.h"

#include <stdexcept>

using vantrelRPC::BusinessService;
using vantrelRPC::FileLoadBalanceService;
using vantrelRPC::FileService;

RpcStubs::RpcStubs(const std::shared_ptr<grpc::Channel>& channel)
    : business(BusinessService::NewStub(channel))
    , balance(FileLoadBalanceService::NewStub(channel))
    , file(FileService::NewStub(channel))
{
}

namespace {

// Picks the stub at compile time from the type alone. The last branch takes every type that is not
// one of the two named above, so a fourth service needs its own branch here; without one its rows
// would fail to compile against the file stub.
template <typename Stub> Stub& stubOf(const RpcStubs& stubs)
{
    if constexpr (std::is_same_v<Stub, BusinessService::Stub>)
        return *stubs.business;
    else if constexpr (std::is_same_v<Stub, FileLoadBalanceService::Stub>)
        return *stubs.balance;
    else
        return *stubs.file;
}

// Stub, Request and Response are all deduced from the member pointer, so a row needs only a path
// and a method. Nothing ties the two together: a path paired with the wrong method still compiles.
template <typename Stub, typename Request, typename Response>
RpcCall unary(std::string path, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*))
{
    // Only the member pointer is captured. Stubs and context arrive with each call, which lets one
    // row serve different channels.
    return { std::move(path), [method](const RpcStubs& stubs, grpc::ClientContext* context) {
                Request request;
                Response response;
                return (stubOf<Stub>(stubs).*method)(context, request, &response);
            } };
}

// Request comes first because the caller has to name it, while Response is deduced from the
// reader.
template <typename Request, typename Response>
grpc::Status readAll(std::unique_ptr<grpc::ClientReader<Response>> reader)
{
    Response response;
    // Messages are dropped, but the stream has to be read until Read returns false before Finish
    // can give the final status.
    while (reader->Read(&response)) { }
    return reader->Finish();
}

std::vector<RpcCall> makeTable()
{
    using BS = BusinessService::Stub;
    using FS = FileService::Stub;
    // Row order matters: callers compare the table with the schema and with recorded calls index
    // by index.
    return {
        unary("/vantrelRPC.BusinessService/rpcExchangePublicKey", &BS::rpcExchangePublicKey),
        unary("/vantrelRPC.BusinessService/rpcLogin", &BS::rpcLogin),
        unary("/vantrelRPC.BusinessService/rpcLogout", &BS::rpcLogout),
        unary("/vantrelRPC.BusinessService/rpcLoginSyn", &BS::rpcLoginSyn),
        unary("/vantrelRPC.BusinessService/rpcGetQorvJumpUrl", &BS::rpcGetQorvJumpUrl),
        unary("/vantrelRPC.BusinessService/rpcSyncAssert", &BS::rpcSyncAssert),
        unary("/vantrelRPC.BusinessService/rpcValidateUserToken", &BS::rpcValidateUserToken),
        unary("/vantrelRPC.BusinessService/rpcRenderTaskInitialize", &BS::rpcRenderTaskInitialize),
        unary("/vantrelRPC.BusinessService/rpcUpdateTaskCluster", &BS::rpcUpdateTaskCluster),
        unary("/vantrelRPC.BusinessService/rpcUserCancelTask", &BS::rpcUserCancelTask),
        unary("/vantrelRPC.BusinessService/rpcUserCleanFinishedTask", &BS::rpcUserCleanFinishedTask),
        unary("/vantrelRPC.BusinessService/rpcUserCleanAllFinishedTask", &BS::rpcUserCleanAllFinishedTask),
        unary("/vantrelRPC.BusinessService/rpcGetTaskPreviewInfo", &BS::rpcGetTaskPreviewInfo),
        unary("/vantrelRPC.BusinessService/rpcClientHebertRenderTask", &BS::rpcClientHebertRenderTask),
        unary("/vantrelRPC.BusinessService/rpcShowRealCost", &BS::rpcShowRealCost),
        unary("/vantrelRPC.FileLoadBalanceService/rpcGetFileServerAddress",
            &FileLoadBalanceService::Stub::rpcGetFileServerAddress),
        unary("/vantrelRPC.FileService/rpcClientGetCutTime", &FS::rpcClientGetCutTime),
        unary("/vantrelRPC.FileService/rpcUploadConfig", &FS::rpcUploadConfig),
        { "/vantrelRPC.FileService/rpcUploadChunk",
            [](const RpcStubs& stubs, grpc::ClientContext* context) {
                // The writer keeps a pointer to this response and fills it during Finish, so it
                // must be declared outside the stream calls and outlive them.
                vantrelRPC::UploadChunkResponse response;
                auto writer = stubs.file->rpcUploadChunk(context, &response);
                // The result of Write is not needed: if the server has already ended the call,
                // Write returns false and Finish still reports the reason.
                writer->Write(vantrelRPC::UploadChunkRequest());
                writer->WritesDone();
                return writer->Finish();
            } },
        { "/vantrelRPC.FileService/rpcDownloadPreview",
            [](const RpcStubs& stubs, grpc::ClientContext* context) {
                return readAll<vantrelRPC::DownloadPreviewRequest>(
                    stubs.file->rpcDownloadPreview(context, vantrelRPC::DownloadPreviewRequest()));
            } },
        { "/vantrelRPC.FileService/rpcDownloadRenderResult",
            [](const RpcStubs& stubs, grpc::ClientContext* context) {
                return readAll<vantrelRPC::DownloadRenderResultRequest>(
                    stubs.file->rpcDownloadRenderResult(context, vantrelRPC::DownloadRenderResultRequest()));
            } },
        unary("/vantrelRPC.FileService/rpcQNUploadConfig", &FS::rpcQNUploadConfig),
        unary("/vantrelRPC.FileService/rpcQNUploadSucceedNotify", &FS::rpcQNUploadSucceedNotify),
        unary("/vantrelRPC.FileService/rpcQNDownloadConfig", &FS::rpcQNDownloadConfig),
    };
}

} // namespace

const std::vector<RpcCall>& rpcCallTable()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // later calls return the same object.
    static const std::vector<RpcCall> table = makeTable();
    return table;
}

// Searches linearly for an exact, case-sensitive match and throws std::out_of_range when there is
// none. The returned reference points into the static table, so it stays valid after the call.
const RpcCall& rpcCall(const std::string& path)
{
    for (const RpcCall& call : rpcCallTable())
        if (call.path == path)
            return call;
    throw std::out_of_range("no such method: " + path);
}
