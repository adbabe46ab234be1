#pragma once

#include "stub_client.h"

#include <QString>
#include <QStringList>

#include <vector>

// One render task along the client's path, scripted: the scene folder is
// packed with the archiver runner, the upload configuration asked for through
// the stubs, the archive stored with the upload program and reported; the
// snapshot is then polled (and merged by its flags, as the client does) until
// the task ends, and the result fetched with the download program and
// unpacked. The transfer programs and the archiver come from the application
// folder (TestEnv::useAppDir).
class ScriptedClient
{
public:
    explicit ScriptedClient(StubClient& stubs);

    struct Submission
    {
        std::string taskId;
        std::string resourceKey;
        vantrelRPC::QNUploadConfigResponse config;
    };
    bool submit(const StubClient::Login& login, const QString& sceneDir, const std::string& renderConfig,
        Submission& submission, QString& error);

    // The task's states in the order the polls showed them (repeats left out),
    // until a finished state or the time limit.
    std::vector<int> follow(const StubClient::Login& login, const std::string& taskId, int timeoutMs);
    const protocol::Asset& snapshot() const { return _asset; }

    // Downloads url and unpacks it into dir; files receives the unpacked names.
    bool fetchResult(const std::string& url, const QString& dir, QStringList& files, QString& error);

private:
    void merge(const protocol::Asset& changes);

    StubClient& _stubs;
    std::string _sessionKey;
    protocol::Asset _asset;
};
