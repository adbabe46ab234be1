#include "session_world.h"

#include "fault_switches.h"
#include "render_simulator.h"
#include "request_recorder.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

void setServiceConfig(const char* key, const QString& value)
{
    qputenv((QByteArray("VTL_CFG_") + key).constData(), value.toUtf8());
}

ThreadPool::Pool* SessionWorld::pool()
{
    // Never destroyed: the pool's threads live as long as the process.
    static ThreadPool::Pool* shared = new ThreadPool::Pool(8, std::chrono::milliseconds(0));
    return shared;
}

SessionWorld::SessionWorld(const Tune& tune)
    : clock(std::make_shared<std::atomic<qint64>>(1700000000))
{
    standinConfig.ports = { 0, 0, 0, 0, 0, 0 };
    standinConfig.stepMs = 3600 * 1000; // the test moves the render simulation by hand
    standinConfig.storage.verifyUpload = false;
    if (tune)
        tune(standinConfig);
    standin = std::make_unique<render_standin::RenderService>(standinConfig);
    QString error;
    if (!standin->start(error))
        ADD_FAILURE() << "stand-in did not start: " << error.toStdString();

    const render_standin::PublicAddresses& at = standin->addresses();
    setServiceConfig("WEB_HOST", at.host);
    setServiceConfig("BUSINESS_PORT", QString::number(at.business));
    setServiceConfig("FILE_PORT", QString::number(at.file));
    setServiceConfig("UPLOAD_CONFIG_PORT", QString::number(at.uploadConfig));
    setServiceConfig("MAIL_PORT", QString::number(at.mail));
    setServiceConfig("LUCKY_DRAW_PORT", QString::number(at.luckyDraw));
    setServiceConfig("WEB_PORT", QString::number(at.web));
    setServiceConfig("DISCOVERY_URL_1", discoveryUrl());
    setServiceConfig("DISCOVERY_URL_2", discoveryUrl());

    // A channel that is coming up may change its state late on a busy
    // machine, so the window has room; one that never comes up (a closed
    // port, a target that is not valid) keeps its state and costs one window.
    sessionOptions.channelWindow = std::chrono::milliseconds(2500);
    sessionOptions.pollSecond = std::chrono::milliseconds(20);
    sessionOptions.retryPause = std::chrono::milliseconds(1);
    sessionOptions.pool = pool();
    const auto now = clock;
    sessionOptions.nowSeconds = [now] { return now->load(); };
}

SessionWorld::~SessionWorld()
{
    made.reset();
    standin->stop();
}

Session& SessionWorld::session()
{
    if (!made)
        made = makeSession();
    return *made;
}

std::unique_ptr<Session> SessionWorld::makeSession() const
{
    return std::make_unique<Session>(sessionOptions);
}

bool SessionWorld::loginDefault(QString* errorMsg)
{
    QString error;
    const bool ok = session().login(account().phone, account().password, error);
    if (errorMsg)
        *errorMsg = error;
    return ok;
}

QString SessionWorld::submitTask(const QString& renderConfig)
{
    Session::GetUploadConfigInput input;
    input.maxName = "scene.max";
    input.maxFileSize = 1024;
    input.zipSize = 2048;
    input.zipMD5 = "0123456789abcdef0123456789abcdef";
    input.resourceKey = QStringLiteral("upload/%1/%2.zip").arg(account().userId).arg(input.zipMD5);
    input.renderConfig = renderConfig;
    const Session::GetUploadConfigOutput output = session().getUploadConfig(input);
    if (!output.ok) {
        ADD_FAILURE() << "no upload configuration: " << output.errorMessage.toStdString();
        return QString();
    }
    const int polls = recorded("rpcSyncAssert").size();
    QString errorMsg;
    if (!session().notifyLbsTaskUploadSuccess(output.taskId, errorMsg))
        ADD_FAILURE() << "upload report refused: " << errorMsg.toStdString();
    if (!waitUntil([&] { return recorded("rpcSyncAssert").size() > polls; }))
        ADD_FAILURE() << "the report posted no poll";
    return output.taskId;
}

void SessionWorld::step()
{
    standin->simulator().step();
}

QList<QJsonObject> SessionWorld::recorded(const QString& method) const
{
    return standin->recorder().entriesFor(method);
}

QList<QJsonObject> SessionWorld::recordedAll() const
{
    return standin->recorder().entries();
}

void SessionWorld::clearRecord()
{
    standin->recorder().clear();
}

void SessionWorld::setFaults(const QJsonObject& faults)
{
    standin->faults().replace(faults);
}

QString SessionWorld::discoveryUrl() const
{
    return standin->addresses().webBase() + "/service/addr.json";
}

QString SessionWorld::businessTarget() const
{
    return standin->addresses().target(standin->addresses().business);
}

QString SessionWorld::fileTarget() const
{
    return standin->addresses().target(standin->addresses().file);
}
