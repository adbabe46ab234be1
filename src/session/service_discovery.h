#pragma once

#include "request_proxy.h"
#include "session.h"

#include <grpcpp/channel.h>

#include <chrono>
#include <memory>

// Finds the service's two gRPC servers and opens plaintext channels to them.
class ServiceDiscovery
{
public:
    ServiceDiscovery() = delete;

    // In order: the web host's address with the business and file ports,
    // then the "bs"/"lbs" pair of each discovery document that could be read.
    static Session::CandidateList candidates();

    // A plaintext channel to target, which takes answers up to 64 MB, once it
    // is READY; null when a window passes without any change of its state.
    // It goes through the proxy that routeOf names, or direct.
    static std::shared_ptr<grpc::Channel> connect(const QString& target, std::chrono::milliseconds window);

    // The proxy a channel to target goes through: the one the client's own
    // requests take to the same address by CONNECT (an HTTP proxy only).
    static RequestProxy::Route routeOf(const QString& target);

private:
    static bool appendDocumentPair(Session::CandidateList& list, const QString& url, const char* name);
};
