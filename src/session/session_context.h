#pragma once

#include "session.h"

#include "protocol.pb.h"
#include "vantrelRPC.grpc.pb.h"

#include <QString>

#include <memory>
#include <mutex>
#include <string>

// What the session knows of the service and the account. Log-in writes the
// keys, the user id and the stubs; polls write the snapshot. Every member
// below stateMutex is read and written under it, so other threads take
// copies through the accessors.
struct Session::Context
{
    using BusinessStub = vantrelRPC::BusinessService::Stub;
    using FileStub = vantrelRPC::FileService::Stub;

    explicit Context(const SessionOptions& options);

    const SessionOptions options;
    const std::string clientVersion = "5.0.0.1";
    const std::string clientKey; // 32 lower-case hex digits, sent in the key exchange
    const std::string macAddress;
    const std::string scriptVersion;

    // Held for one whole poll, including its heartbeat and the callback.
    std::mutex syncMutex;
    // Held for one whole log-in.
    std::mutex loginMutex;
    // The proxy through which a channel of the latest log-in did not become
    // ready; empty when none did so. Under loginMutex.
    QString channelProxy;

    mutable std::mutex stateMutex;
    std::shared_ptr<BusinessStub> businessStub;
    std::shared_ptr<FileStub> fileStub;
    AssetCallback assetCallback;
    float mayCost = 0;
    std::string serverKey; // masks the credentials
    std::string sessionKey; // sent in every business request
    int userId = -1;
    protocol::Asset asset;

    std::shared_ptr<BusinessStub> business() const;
    std::shared_ptr<FileStub> file() const;
    std::string currentSessionKey() const;
    int currentUserId() const;
    // The account token of the snapshot's basic part.
    std::string currentToken() const;
    protocol::Asset currentAsset() const;
};
