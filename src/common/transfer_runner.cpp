#include "transfer_runner.h"

#include "platform/app_paths.h"
#include "proxy_settings.h"
#include "transfer_proxy.h"
#include "utils.h"

#include <glog/logging.h>

TransferRunner::TransferRunner(const QString& name, int progressWords, const Texts& texts)
    : progressWords(progressWords)
    , texts(texts)
    , child(AppPaths::programPath(name))
{
}

bool TransferRunner::exec(const QString& json, const QUrl& address, const TransferOutput::ProgressHandler& onProgress,
    const TransferOutput::LineHandler& onOtherLine)
{
    const std::string path = child.program().toStdString();
    LOG(INFO) << path;
    // The program decides each hop's route from the client's settings with
    // the client's code, so one setting gives one route; the credentials go
    // to it, never the log, which names the route of the first address.
    const ProxySettings settings = ProxySettings::fromEnvironment();
    const ProxySettings::Route route = settings.routeFor(address.toEncoded().toStdString());
    child.setEnvironmentValue(TransferProxy::kVariable, QByteArray::fromStdString(settings.encoded()));
    LOG(INFO) << path << (route.direct() ? " 直连" : " 代理 " + route.proxy);
    TransferOutput output(progressWords, onProgress, onOtherLine);
    // The argument goes on standard input: a command line is readable by every
    // local user, and the upload's argument carries the storage secret.
    const QByteArray input = Utils::argCyclicShiftEncode(json).toLatin1() + '\n';
    const ChildProcess::Outcome outcome = child.run(
        { "-" }, [&output](const QByteArray& chunk) { output.append(chunk); }, input);
    if (outcome == ChildProcess::Outcome::StartFailed) {
        LOG(ERROR) << texts.startFailedLog << path << " " << child.error() << " " << child.errorString().toStdString();
        error = texts.startFailed + child.errorString();
        return false;
    }
    if (outcome == ChildProcess::Outcome::WaitFailed) {
        LOG(ERROR) << texts.waitFailedLog << path << " " << child.error() << " " << child.errorString().toStdString();
        error = texts.waitFailed + child.errorString();
        return false;
    }
    output.finish();
    LOG(INFO) << path << "\n" << output.transcript().toStdString();
    if (!output.hasResult()) {
        error = QString::fromUtf8(texts.unexpectedExit);
        return false;
    }
    error = output.errorText();
    return output.succeeded();
}

void TransferRunner::kill()
{
    LOG(WARNING) << texts.killLog << child.program().toStdString();
    child.kill();
}
