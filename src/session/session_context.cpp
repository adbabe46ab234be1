/*
 * Gathers the fixed facts of client and machine once, at construction, and afterwards hands out
 * copies of the changing state. Each accessor holds stateMutex only while it copies, so none may
 * be called with that mutex already held.
 */
#include "session_context.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "utils.h"

#include <QSettings>

#include <glog/logging.h>

namespace {

std::string installedScriptVersion()
{
    const QString file = Filepath::join({ AppPaths::appDir(), "maxscript", "version.ini" });
    QSettings ini(file, QSettings::IniFormat);
    // A missing file or key gives an empty version, not an error.
    const QString version = ini.value("vantrel/version").toString();
    LOG(INFO) << "插件版本 " << qUtf8Printable(version);
    return version.toStdString();
}

std::string machineMac()
{
    QString mac;
    if (!Utils::getMac(mac))
        LOG(ERROR) << "获取mac地址失败";
    return mac.toStdString();
}

} // namespace

Session::Context::Context(const SessionOptions& options)
    : options(options)
    , clientKey(Utils::createUuid().toStdString())
    , macAddress(machineMac())
    , scriptVersion(installedScriptVersion())
{
}

// Null until a log-in has stored a stub, which RpcCall::invoke turns into UNAVAILABLE. The shared
// pointer keeps the stub alive for a running call even if a new log-in replaces the member.
std::shared_ptr<Session::Context::BusinessStub> Session::Context::business() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return businessStub;
}

std::shared_ptr<Session::Context::FileStub> Session::Context::file() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return fileStub;
}

std::string Session::Context::currentSessionKey() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return sessionKey;
}

int Session::Context::currentUserId() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return userId;
}

std::string Session::Context::currentToken() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return asset.basicasset().token();
}

protocol::Asset Session::Context::currentAsset() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return asset;
}
