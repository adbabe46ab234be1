#pragma once

#include "session.h"

#include <functional>

// The upload configuration of one archive (gRPC to the file server, HTTP to
// the web host when gRPC fails in transport) and the report of a finished
// upload. Storage credentials are passed on, never logged.
class UploadConfigClient
{
public:
    static constexpr int kAttempts = 60;

    // syncNow: posts one extra poll after an accepted report.
    UploadConfigClient(Session::Context& context, std::function<void()> syncNow);

    Session::GetUploadConfigOutput getUploadConfig(const Session::GetUploadConfigInput& input);
    bool notifyLbsTaskUploadSuccess(const QString& taskId, QString& errorMsg);

    // true when the service answered, whether it gave a configuration or refused.
    bool gRPCGetUploadConfig(Session::GetUploadConfigOutput& output, const Session::GetUploadConfigInput& input);
    bool httpGetUploadConfig(Session::GetUploadConfigOutput& output, const Session::GetUploadConfigInput& input);
    // true when the service answered; accepted tells whether it took the report.
    bool gRPCNotifyLbsUploadSuccess(const QString& taskId, QString& errorMsg, bool& accepted);

    // The region follows the endpoint when the endpoint is the storage
    // provider's: "cn-" and the word after it.
    static void applyEndpointRegion(Session::GetUploadConfigOutput& output, const QString& providerDomain);

private:
    void pause() const;

    Session::Context& context;
    const std::function<void()> syncNow;
};
