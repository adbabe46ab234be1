#pragma once

#include "vantrelRPC.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QtGlobal>

#include <memory>
#include <string>

// The client's gRPC requests, made through the generated stubs on plaintext
// channels to a business and a file server target ("host:port").
class StubClient
{
public:
    StubClient(const std::string& businessTarget, const std::string& fileTarget);

    vantrelRPC::BusinessService::Stub& business() { return *_business; }
    vantrelRPC::FileService::Stub& files() { return *_files; }

    struct Login
    {
        grpc::Status status;
        int code = 0;
        std::string msg;
        std::string sessionKey;
        std::string serverKey;
        int userId = -1;
        std::string token;
        protocol::Asset asset;
    };
    // Key exchange and login as the client makes them, with the fields masked.
    Login login(const std::string& phone, const std::string& password);

    protocol::AssetSyncResponse poll(const std::string& sessionKey, grpc::Status* status = nullptr);
    vantrelRPC::QNUploadConfigResponse uploadConfig(const Login& login, const std::string& renderConfig,
        const std::string& resourceKey, grpc::Status* status = nullptr, qint64 zipSize = 1000);
    vantrelRPC::QNUploadSucceedNotifyACK report(const Login& login, const std::string& taskId);

    static std::unique_ptr<grpc::ClientContext> context(int timeoutMs = 5000);

private:
    std::unique_ptr<vantrelRPC::BusinessService::Stub> _business;
    std::unique_ptr<vantrelRPC::FileService::Stub> _files;
};
