#include "plugin_manager.h"

#include "session.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "plugin_frame.h"
#include "plugin_installer.h"
#include "plugin_publisher.h"
#include "plugin_server.h"
#include "scene_dir_guard.h"
#include "settings.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTcpSocket>

#include <glog/logging.h>

#include <cmath>
#include <limits>

namespace {

// More connections than any plug-in opens at once; past it new ones are
// refused so that a flood cannot pile up buffers.
constexpr int kMaxOpenConnections = 64;

QMutex accountMutex;
PluginManager::AccountSource accountSource;

PluginManager::AccountSource account()
{
    QMutexLocker lock(&accountMutex);
    return accountSource;
}

// Numbers are rounded, strings of digits accepted, anything else reads as 0.
int readInt(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = std::round(value.toDouble());
        if (!std::isfinite(number) || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return 0;
        return int(number);
    }
    if (value.isString())
        return value.toString().toInt();
    return 0;
}

// Base64 (characters outside the alphabet skipped), then UTF-8 up to the
// first zero byte.
QString readBase64Text(const QJsonValue& value)
{
    QByteArray bytes = QByteArray::fromBase64(value.toString().toLatin1());
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

PluginConnection::Reply jsonReply(const QJsonObject& object, bool keepOpen = false)
{
    return { PluginFrame::encode(QJsonDocument(object).toJson(QJsonDocument::Indented)), keepOpen };
}

} // namespace

PluginManager* PluginManager::instance()
{
    static PluginManager* manager = new PluginManager;
    return manager;
}

PluginManager::PluginManager()
    : server(new PluginServer(this))
{
    connect(server, &QTcpServer::newConnection, [this] { acceptConnections(); });
}

PluginManager::AccountSource PluginManager::AccountSource::of(Session* session)
{
    AccountSource account;
    account.userId = [session] { return session->getUserId(); };
    account.balance = [session] { return session->getUserBalance(); };
    account.level = [session] { return session->getUserLevel(); };
    account.mayArrears = [session](int cores, int tasks) { return session->mayArrears(cores, tasks); };
    return account;
}

void PluginManager::setAccountSource(const AccountSource& source)
{
    QMutexLocker lock(&accountMutex);
    accountSource = source;
}

void PluginManager::setScriptUpdateUnpacker(std::function<void()> unpacker)
{
    scriptUpdateUnpacker = std::move(unpacker);
}

void PluginManager::setTimeouts(const PluginConnection::Timeouts& timeouts)
{
    connectionTimeouts = timeouts;
}

void PluginManager::setRefusalLogInterval(std::chrono::milliseconds interval)
{
    server->setRefusalLogInterval(interval);
}

quint16 PluginManager::serverPort() const
{
    return server->isListening() ? server->serverPort() : 0;
}

void PluginManager::acceptConnections()
{
    while (server->hasPendingConnections()) {
        // Only the user's own programs get this far (PluginServer).
        QTcpSocket* socket = server->nextPendingConnection();
        if (openConnections >= kMaxOpenConnections) {
            LOG(WARNING) << "插件连接过多, 拒绝新连接";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++openConnections;
        connect(socket, &QObject::destroyed, this, [this] { --openConnections; });
        new PluginConnection(
            socket, [this](const QByteArray& payload) { return answer(payload); }, connectionTimeouts);
    }
}

PluginConnection::Reply PluginManager::answer(const QByteArray& payload)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError) {
        LOG(WARNING) << "Json解析出错: " << error.errorString().toStdString();
        return jsonReply({ { "error", error.errorString() }, { "ok", false } });
    }
    // A JSON text that is not an object is a request without "cmd".
    const QJsonObject request = document.object();
    switch (readInt(request.value("cmd"))) {
    case 1: {
        int userId = -1;
        const bool login = isLogin(userId);
        return jsonReply({ { "is_login", login }, { "ok", true }, { "user_id", userId } });
    }
    case 2: {
        const QString maxName = readBase64Text(request.value("max_name"));
        const QString tempDir = readBase64Text(request.value("temp_dir"));
        // Any local process can send this; only a scene folder the plug-in
        // could have made is packed, uploaded and later deleted, and only the
        // folder checked here: its real path goes on, and the receiver takes
        // over the open folder, whatever the sender does to its path later.
        QString refusal;
        const std::shared_ptr<HeldFolder> folder = SceneDirGuard::open(tempDir, maxName, refusal);
        if (!folder)
            return jsonReply({ { "error", refusal }, { "ok", false } }, true);
        // The receiving slot runs to its end before the reply goes out; the
        // plug-in closes the connection once it has the reply.
        const SceneDirGuard::HandOver handOver(folder);
        emit sglNewTask(maxName, folder->path(), readBase64Text(request.value("renderer_config")));
        return jsonReply({ { "ok", true } }, true);
    }
    case 3: {
        QString reason;
        const bool show = showMax3DFactory(reason);
        return jsonReply({ { "ok", true }, { "reason", reason }, { "show", show } });
    }
    case 4: {
        int userId = -1;
        int code = 1;
        if (isLogin(userId))
            code = mayArrears(readInt(request.value("cup_core_number")), readInt(request.value("task_number"))) ? 2 : 0;
        return jsonReply({ { "code", code }, { "ok", true } });
    }
    case 100:
        emit sglActivateWindow();
        return { PluginFrame::encode(QByteArrayLiteral("ok")), false };
    default:
        return { QByteArrayLiteral("Bad Request"), false };
    }
}

bool PluginManager::isLogin(int& userId)
{
    const AccountSource source = account();
    userId = source.userId ? source.userId() : -1;
    return userId != -1;
}

bool PluginManager::mayArrears(int cpuCoreNumber, int taskNumber)
{
    const AccountSource source = account();
    return source.mayArrears && source.mayArrears(cpuCoreNumber, taskNumber);
}

bool PluginManager::toolboxEntitled()
{
    int userId = -1;
    if (!isLogin(userId))
        return false;
    const AccountSource source = account();
    const float balance = source.balance ? source.balance() : 0.0f;
    const qint64 level = source.level ? source.level() : 0;
    return balance >= 50 || level >= 2;
}

bool PluginManager::showMax3DFactory(QString& reason)
{
    int userId = -1;
    if (!isLogin(userId)) {
        reason = QStringLiteral("请先登录Vantrel客户端");
        return false;
    }
    if (!toolboxEntitled()) {
        reason = QStringLiteral("余额不足50且不是黄金会员, 无法开启工具箱");
        return false;
    }
    if (Settings::instance()->max3DFactoryClosed()) {
        reason = QStringLiteral("请先在Vantrel客户端上启用工具箱");
        return false;
    }
    return true;
}

bool PluginManager::activateWindow()
{
    const int port = PluginPublisher::publishedPort();
    if (port <= 0 || port > 65535)
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port), QIODevice::ReadWrite);
    if (!socket.waitForConnected(1000)) {
        LOG(ERROR) << int(socket.error()) << " " << socket.errorString().toStdString();
        return false;
    }
    socket.write(PluginFrame::encode(QByteArrayLiteral("{\"cmd\": 100}")));
    if (!socket.waitForBytesWritten(30000))
        return false;
    // The listener tells its user's connections by their open sockets: stay
    // open until it has answered and closed. A listener that never answers
    // is no running client (a copy of one that a fork left behind holds its
    // socket too): that is no hand-over.
    if (socket.waitForDisconnected(30000) || socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    LOG(ERROR) << "运行中的客户端没有应答";
    return false;
}

void PluginManager::startPluginListener()
{
    static bool hasCalled = false;
    if (hasCalled)
        return;
    hasCalled = true;

    if (!server->listenOnLoopback()) {
        LOG(ERROR) << "tcp服务监听失败: " << server->errorString().toStdString();
        return;
    }
    LOG(INFO) << "tcp服务监听: " << server->serverPort();
    PluginPublisher::publish(server->serverPort());

    if (scriptUpdateUnpacker)
        scriptUpdateUnpacker();
    for (const InstallResult& result : autoInstallPlugin()) {
        LOG(INFO) << (result.success ? 1 : 0) << " " << result.version.toStdString() << " "
                  << result.productName.toStdString() << " " << result.installDir.toStdString();
    }
}

bool PluginManager::installPlugin(const QString& maxExePath, QString& message)
{
    QMutexLocker lock(&mutex);
    return PluginInstaller::install(maxExePath, message);
}

QList<PluginManager::InstallResult> PluginManager::autoInstallPlugin()
{
    QList<InstallResult> results;
    for (const PluginInstaller::Installation& found : PluginInstaller::findInstallations()) {
        InstallResult result;
        result.productName = found.productName;
        result.version = found.productName.split(' ').last();
        result.installDir = Filepath::dir(found.maxExePath);
        result.success = installPlugin(found.maxExePath, result.message);
        results.append(result);
    }
    return results;
}
