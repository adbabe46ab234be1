/*
 * Checks the generated gRPC stubs and service bases against a real server on the local machine.
 * The call table supplies every method, and the probe server records or answers whatever no
 * registered service handles, so an empty log proves that a base or an override took the call.
 * Further tests look at how deadlines reach the server and end silent calls, what a client gets
 * for undecodable bytes, and how stubs hold their channel. Services and stubs are raw or borrowed
 * references in many places, so the order of local declarations matters.
 */
#include "rpc_call_table.h"
#include "rpc_probe_server.h"
#include "wire_bytes.h"

#include "protocol.pb.h"
#include "vantrelRPC.grpc.pb.h"

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

namespace {

// The deadline is an absolute time counted from this moment, so set it right before the call.
void setDeadline(grpc::ClientContext& context, seconds timeout)
{
    context.set_deadline(system_clock::now() + timeout);
}

// Calls every method of the schema through the stubs and expects one answer.
void expectEveryMethodAnswers(const RpcStubs& stubs, grpc::StatusCode code, const std::string& message)
{
    for (const RpcCall& call : rpcCallTable()) {
        // A ClientContext serves one call only, so each pass needs a new one.
        grpc::ClientContext context;
        setDeadline(context, seconds(5));
        const grpc::Status status = call.call(stubs, &context);
        EXPECT_EQ(status.error_code(), code) << call.path;
        EXPECT_EQ(status.error_message(), message) << call.path;
    }
}

// Comparing whole vectors catches a missing, additional, misspelt or reordered row. The fixed
// count also fails when schema and table both change, which makes such a change a deliberate one.
TEST(RpcMethods, TableFollowsTheSchemaLetterForLetter)
{
    std::vector<std::string> fromSchema;
    // Any message of the schema leads to its file descriptor, and that lists the services.
    const auto* file = vantrelRPC::ExchangePublicKeyRequest::descriptor()->file();
    for (int s = 0; s < file->service_count(); ++s)
        for (int m = 0; m < file->service(s)->method_count(); ++m) {
            const auto* method = file->service(s)->method(m);
            fromSchema.push_back("/" + method->service()->full_name() + "/" + method->name());
        }
    std::vector<std::string> fromTable;
    for (const RpcCall& call : rpcCallTable())
        fromTable.push_back(call.path);
    EXPECT_EQ(fromTable, fromSchema);
    EXPECT_EQ(fromTable.size(), 24u);
}

TEST(RpcStubs, EveryCallGoesOutUnderItsFullPath)
{
    RpcProbeServer probe(RpcProbeServer::Mode::Abort);
    const RpcStubs stubs(probe.channel());
    expectEveryMethodAnswers(stubs, grpc::StatusCode::ABORTED, RpcProbeServer::kAbortMessage);
    const auto calls = probe.calls();
    ASSERT_EQ(calls.size(), rpcCallTable().size());
    // The calls run one after another, so the log has the order of the table and can be compared
    // by index.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].method, rpcCallTable()[i].path);
}

// UNIMPLEMENTED alone could also come from a server that knows no such path. The probe would
// answer ABORTED to any unregistered path, so this status together with an empty log shows that
// the bases registered all methods.
TEST(RpcServerBases, WithoutOverridesEveryMethodIsUnimplemented)
{
    vantrelRPC::BusinessService::Service business;
    vantrelRPC::FileLoadBalanceService::Service balance;
    vantrelRPC::FileService::Service file;
    // The probe takes only calls that no base registered.
    RpcProbeServer probe(RpcProbeServer::Mode::Abort, {}, { &business, &balance, &file });
    const RpcStubs stubs(probe.channel());
    expectEveryMethodAnswers(stubs, grpc::StatusCode::UNIMPLEMENTED, "");
    EXPECT_TRUE(probe.calls().empty());

    // Paths differing only in case are not the bases' methods.
    grpc::GenericStub generic(probe.channel());
    for (const std::string path : { "/vantrelRPC.BusinessService/rpclogin", "/vantrelrpc.BusinessService/rpcLogin" }) {
        grpc::ClientContext context;
        setDeadline(context, seconds(5));
        grpc::Slice empty("");
        const grpc::ByteBuffer request(&empty, 1);
        grpc::ByteBuffer response;
        // The callback runs on a library thread. Waiting on the future before the loop body ends
        // keeps the context, buffers and promise alive for as long as the call uses them.
        std::promise<grpc::Status> done;
        generic.UnaryCall(&context, path, grpc::StubOptions(), &request, &response,
            [&done](grpc::Status status) { done.set_value(status); });
        // ABORTED comes from the generic handler, so neither spelling matched a registered method.
        EXPECT_EQ(done.get_future().get().error_code(), grpc::StatusCode::ABORTED) << path;
    }
    EXPECT_EQ(probe.calls().size(), 2u);
}

// The client's nine calls and the deadlines they carry.
struct ClientCall
{
    std::string path;
    seconds deadline;
};

const std::vector<ClientCall>& clientCalls()
{
    static const std::vector<ClientCall> calls = {
        { "/vantrelRPC.BusinessService/rpcExchangePublicKey", seconds(5) },
        { "/vantrelRPC.BusinessService/rpcLogin", seconds(5) },
        { "/vantrelRPC.BusinessService/rpcLoginSyn", seconds(5) },
        { "/vantrelRPC.BusinessService/rpcSyncAssert", seconds(30) },
        { "/vantrelRPC.BusinessService/rpcClientHebertRenderTask", seconds(30) },
        { "/vantrelRPC.BusinessService/rpcUserCancelTask", seconds(5) },
        { "/vantrelRPC.BusinessService/rpcUserCleanFinishedTask", seconds(5) },
        { "/vantrelRPC.FileService/rpcQNUploadConfig", seconds(5) },
        { "/vantrelRPC.FileService/rpcQNUploadSucceedNotify", seconds(5) },
    };
    return calls;
}

// Sends each client call with its own deadline and compares it with the one the server context
// reports, at the same index.
TEST(RpcDeadlines, TheServerSeesTheDeadlineTheClientSet)
{
    RpcProbeServer probe(RpcProbeServer::Mode::Abort);
    const RpcStubs stubs(probe.channel());
    std::vector<system_clock::time_point> sent;
    std::vector<milliseconds> took;
    for (const ClientCall& client : clientCalls()) {
        grpc::ClientContext context;
        const auto start = std::chrono::steady_clock::now();
        // The exact time point is kept because the server's value is compared with it, not with
        // the nominal 5 or 30 seconds.
        sent.push_back(system_clock::now() + client.deadline);
        context.set_deadline(sent.back());
        EXPECT_EQ(rpcCall(client.path).call(stubs, &context).error_code(), grpc::StatusCode::ABORTED);
        took.push_back(duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
    }
    const auto calls = probe.calls();
    ASSERT_EQ(calls.size(), clientCalls().size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].method);
        EXPECT_EQ(calls[i].method, clientCalls()[i].path);
        // The deadline travels as a time-out that starts again when the call
        // arrives, rounded up to a whole unit: the server's deadline is later
        // than the client's by at most the call's own time and the rounding.
        const milliseconds later = duration_cast<milliseconds>(calls[i].deadline - sent[i]);
        // Allows the server's deadline to come out up to 50 ms early. On the late side, a call
        // that took 20 ms may be off by less than 1020 ms.
        EXPECT_GE(later.count(), -50);
        EXPECT_LT(later, took[i] + milliseconds(1000));
    }
}

// Runs the five-second calls in parallel, so the test takes about 5 seconds instead of 35. A
// holding server never finishes a call itself, so the client's deadline has to end it.
TEST(RpcDeadlines, AServerThatNeverAnswersEndsTheCallAtItsDeadline)
{
    RpcProbeServer probe(RpcProbeServer::Mode::Hold);
    const RpcStubs stubs(probe.channel());
    struct Outcome
    {
        grpc::Status status;
        milliseconds elapsed;
    };
    std::vector<std::future<Outcome>> outcomes;
    for (const ClientCall& client : clientCalls()) {
        // Leaves out the two 30-second calls to keep the test short; 9 minus 2 gives the 7
        // outcomes expected below.
        if (client.deadline != seconds(5))
            continue;
        // The path is copied into the task, but the stubs are borrowed. That holds because futures
        // from std::async wait in their destructor, and the vector is declared after the stubs and
        // so destroyed before them.
        outcomes.push_back(std::async(std::launch::async, [&stubs, path = client.path] {
            grpc::ClientContext context;
            const auto start = std::chrono::steady_clock::now();
            setDeadline(context, seconds(5));
            const grpc::Status status = rpcCall(path).call(stubs, &context);
            return Outcome { status, duration_cast<milliseconds>(std::chrono::steady_clock::now() - start) };
        }));
    }
    ASSERT_EQ(outcomes.size(), 7u);
    for (auto& future : outcomes) {
        const Outcome outcome = future.get();
        EXPECT_EQ(outcome.status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
        // The lower bound of 4900 ms leaves 100 ms for timer inaccuracy and still rules out a call
        // that failed early, for example for want of a connection.
        EXPECT_GE(outcome.elapsed.count(), 4900);
    }
    EXPECT_EQ(probe.calls().size(), 7u);
}

// The server does send status OK, but the client library cannot parse the body and turns the
// result into an error of its own. Callers therefore see UNIMPLEMENTED although the method exists,
// and cannot tell the two apart by code alone.
TEST(RpcAnswers, AnAnswerThatDoesNotDecodeIsNotDelivered)
{
    // errReason holding a byte that is not UTF-8.
    RpcProbeServer probe(RpcProbeServer::Mode::ReplyBytes, WireBytes::fromHex("22 01 74 5A 01 FF"));
    const RpcStubs stubs(probe.channel());
    grpc::ClientContext context;
    setDeadline(context, seconds(5));
    vantrelRPC::QNUploadConfigResponse response;
    const grpc::Status status = stubs.file->rpcQNUploadConfig(&context, vantrelRPC::QNUploadConfigRequest(), &response);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(status.error_message(), "No message returned for unary request");
}

// Stand-ins of the two servers built on the generated bases, as a render
// service stand-in would be.
class BusinessStandIn final : public vantrelRPC::BusinessService::Service
{
public:
    grpc::Status rpcLogin(grpc::ServerContext*, const vantrelRPC::LoginOrRegisterRequest* request,
        protocol::LoginOrRegisterResponse* response) override
    {
        {
            // The handler runs on a server thread while the test reads the request from its own,
            // so both sides take the mutex. The inner scope releases it before the answer is
            // built.
            std::lock_guard<std::mutex> lock(mutex);
            received = *request;
        }
        response->mutable_basic()->set_code(protocol::ErrorCode_Ok);
        response->set_userid(42);
        protocol::TaskAssetEntity& task = (*response->mutable_asset()->mutable_taskasset()->mutable_taskentity())["t1"];
        task.set_taskstate(protocol::TaskState_Rendering);
        (*task.mutable_subtask())["c"].set_camera("Camera001");
        return grpc::Status::OK;
    }

    std::mutex mutex;
    vantrelRPC::LoginOrRegisterRequest received;
};

class FileStandIn final : public vantrelRPC::FileService::Service
{
public:
    grpc::Status rpcQNUploadConfig(grpc::ServerContext*, const vantrelRPC::QNUploadConfigRequest* request,
        vantrelRPC::QNUploadConfigResponse* response) override
    {
        response->mutable_basicresponse()->set_code(protocol::ErrorCode_Ok);
        // Puts the request's user id into the answer, so user 7 gets task-7 and the test can tell
        // that the request was decoded.
        response->set_taskid("task-" + std::to_string(request->userid()));
        response->set_ossbucket("bucket");
        return grpc::Status::OK;
    }
};

TEST(RpcAnswers, OverriddenHandlersAnswerThroughTheStubs)
{
    // The server keeps raw pointers to the services, so they are declared before the probe and
    // destroyed after it has shut down.
    BusinessStandIn business;
    FileStandIn file;
    RpcProbeServer probe(RpcProbeServer::Mode::Abort, {}, { &business, &file });
    const RpcStubs stubs(probe.channel());

    vantrelRPC::LoginOrRegisterRequest login;
    login.set_version(1);
    login.set_sessionkey("session");
    login.set_logintype(protocol::LoginType_MRVN);
    login.set_loginmethod(protocol::LoginMethod_NamePwd);
    // The explicit length is needed because the first byte is zero; without it the string would be
    // empty.
    login.set_password(std::string("\0\xFF\x80", 3)); // scrambled bytes travel unchanged
    protocol::LoginOrRegisterResponse answer;
    grpc::ClientContext loginContext;
    setDeadline(loginContext, seconds(5));
    ASSERT_TRUE(stubs.business->rpcLogin(&loginContext, login, &answer).ok());
    EXPECT_EQ(answer.basic().code(), protocol::ErrorCode_Ok);
    EXPECT_EQ(answer.userid(), 42);
    EXPECT_EQ(answer.asset().taskasset().taskentity().at("t1").subtask().at("c").camera(), "Camera001");
    {
        std::lock_guard<std::mutex> lock(business.mutex);
        // Comparing serialized bytes covers all fields at once, the binary password included.
        EXPECT_EQ(business.received.SerializeAsString(), login.SerializeAsString());
    }

    vantrelRPC::QNUploadConfigRequest upload;
    upload.set_userid(7);
    vantrelRPC::QNUploadConfigResponse config;
    grpc::ClientContext uploadContext;
    setDeadline(uploadContext, seconds(5));
    ASSERT_TRUE(stubs.file->rpcQNUploadConfig(&uploadContext, upload, &config).ok());
    EXPECT_EQ(config.taskid(), "task-7");
    EXPECT_EQ(config.ossbucket(), "bucket");

    // Methods the stand-ins do not override stay unimplemented.
    grpc::ClientContext otherContext;
    setDeadline(otherContext, seconds(5));
    vantrelRPC::LoginSynResponse news;
    EXPECT_EQ(stubs.business->rpcLoginSyn(&otherContext, vantrelRPC::LoginSynRequest(), &news).error_code(),
        grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_TRUE(probe.calls().empty());
}

// Counts owners of the channel: the local pointer is one, and two stubs make three. When both
// stubs are gone the count is back to 1, so a channel lives as long as its last stub or holder.
TEST(RpcStubs, AStubSharesItsChannelUntilItIsDestroyed)
{
    RpcProbeServer probe(RpcProbeServer::Mode::Abort);
    const std::shared_ptr<grpc::Channel> channel = probe.channel();
    EXPECT_EQ(channel.use_count(), 1);
    auto business = vantrelRPC::BusinessService::NewStub(channel);
    auto file = vantrelRPC::FileService::NewStub(channel);
    EXPECT_EQ(channel.use_count(), 3);
    // Repeated calls give the same pointer: the async interface belongs to the stub, so it must
    // not be used after the stub is destroyed.
    EXPECT_EQ(business->async(), business->async());
    business.reset();
    file.reset();
    EXPECT_EQ(channel.use_count(), 1);
}

} // namespace
