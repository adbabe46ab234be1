/*
 * Answers for the session as a whole: getters copy single values out of the shared Context under
 * stateMutex, while polling, log-in, requests and links are handed to helpers that work on that
 * same Context. A log-in runs in a fixed order, channels first, then the key exchange, then the
 * credentials, because each step uses what the one before it stored. The AssetSync object lives as
 * long as the session; the request helpers are built for one call and dropped. stateMutex is not
 * recursive, so no method here that takes it may be called with it held.
 */
#include "session.h"

#include "asset_sync.h"
#include "service_discovery.h"
#include "session_context.h"
#include "session_login.h"
#include "task_requests.h"
#include "upload_config_client.h"
#include "web_host_requests.h"
#include "web_links.h"

#include <glog/logging.h>

Session* Session::instance()
{
    // The static's initialisation is thread-safe, so concurrent first calls get the same object.
    // It is never deleted, so its destructor does not run at program exit.
    static Session* session = new Session();
    return session;
}

// The context is declared before sync in the class and is therefore built first, which matters
// because AssetSync receives a reference to it. The two lambdas emit the signals on whichever
// thread AssetSync calls them from.
Session::Session(const SessionOptions& options)
    : context(std::make_unique<Context>(options))
    , sync(std::make_unique<AssetSync>(
          *context, [this] { emit sglOtherLogin(); }, [this] { emit sglOffline(); }))
{
}

// The polls must end before the context they work on goes.
Session::~Session()
{
    sync.reset();
}

// ---- Discovery, channels, log-in

Session::CandidateList Session::serverGrpcAddr() const
{
    return ServiceDiscovery::candidates();
}

// Tries the pairs in order and stops at the first whose business and file channels both become
// ready. It writes channelProxy, which loginMutex guards, so login holds that mutex around the
// call.
bool Session::initRPC()
{
    context->channelProxy.clear();
    const CandidateList candidates = serverGrpcAddr();
    for (const auto& pair : candidates) {
        const std::shared_ptr<grpc::Channel> business
            = ServiceDiscovery::connect(pair.first, context->options.channelWindow);
        if (!business) {
            LOG(ERROR) << "连接BS超时";
            // Each failing pair overwrites this, and a later pair may still succeed, so the text
            // means something only after initRPC has returned false.
            context->channelProxy = ServiceDiscovery::routeOf(pair.first).shown();
            continue;
        }
        LOG(INFO) << "BS连接成功";
        {
            // The lock covers just the exchange of the stub. connect can block for a whole channel
            // window or longer, and getters on other threads would stall if it ran under
            // stateMutex.
            std::lock_guard<std::mutex> lock(context->stateMutex);
            context->businessStub = vantrelRPC::BusinessService::NewStub(business);
        }
        const std::shared_ptr<grpc::Channel> file
            = ServiceDiscovery::connect(pair.second, context->options.channelWindow);
        if (!file) {
            LOG(ERROR) << "连接LBS超时";
            context->channelProxy = ServiceDiscovery::routeOf(pair.second).shown();
            continue;
        }
        LOG(INFO) << "LBS连接成功";
        std::lock_guard<std::mutex> lock(context->stateMutex);
        context->fileStub = vantrelRPC::FileService::NewStub(file);
        return true;
    }
    return false;
}

bool Session::login(const QString& phone, const QString& password, QString& errorMsg)
{
    // One log-in at a time: a second one waits for the first.
    std::lock_guard<std::mutex> lock(context->loginMutex);
    if (!initRPC()) {
        // The user is told which proxy the service could not be reached
        // through; without one the log-in window gives its own reasons.
        if (!context->channelProxy.isEmpty())
            errorMsg = QStringLiteral("经代理服务器 %1 未能连接服务器").arg(context->channelProxy);
        return false;
    }
    // This needs the business stub that initRPC stored, and it must come before the log-in call,
    // which masks the credentials with the key stored here. A failure leaves errorMsg untouched.
    if (!SessionLogin::changeKey(*context))
        return false;
    return SessionLogin::login(*context, phone, password, errorMsg);
}

// The user id starts at -1 and a successful log-in replaces it.
bool Session::alreadyLogin() const
{
    return getUserId() != -1;
}

QString Session::getMacAddr() const
{
    // Read without the lock because macAddress is const and set once in the constructor.
    return QString::fromStdString(context->macAddress);
}

// XORs each byte with the key, which repeats when the data is longer: with a 2-byte key, byte 2
// uses key[0] again. Applying the same key twice restores the data, as 0x41 ^ 0x03 = 0x42 and 0x42
// ^ 0x03 = 0x41. An empty key returns the data unmasked, which also avoids a modulo by zero;
// changeKey refuses such a key beforehand.
QByteArray Session::xorEncryption(const QByteArray& data, const QByteArray& key)
{
    if (key.isEmpty())
        return data;
    QByteArray masked(data.size(), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        masked[i] = char(data[i] ^ key[i % key.size()]);
    return masked;
}

// ---- Snapshot

protocol::Asset Session::getAsset()
{
    // More than a getter: it asks for polling before it copies. The copy takes in the whole
    // snapshot with its tasks, so its cost grows with the account.
    sync->startPolling();
    return context->currentAsset();
}

void Session::setSyncAssetCallback(AssetCallback callback)
{
    // There is room for one callback; a later call replaces the earlier one.
    std::lock_guard<std::mutex> lock(context->stateMutex);
    context->assetCallback = std::move(callback);
}

void Session::syncAssetNow()
{
    sync->syncNow();
}

bool Session::syncAssetOnce(int& interval)
{
    return sync->syncAssetOnce(interval);
}

void Session::syncAsset()
{
    sync->syncAsset();
}

int Session::getUserId() const
{
    return context->currentUserId();
}

float Session::getUserBalance() const
{
    std::lock_guard<std::mutex> lock(context->stateMutex);
    return context->asset.basicasset().balance();
}

bool Session::isArrears() const
{
    // Strictly below zero: a balance of exactly 0 is not in arrears, whereas the two estimates
    // below count a cost equal to the balance as too much.
    return getUserBalance() < 0;
}

int Session::getUserRole() const
{
    std::lock_guard<std::mutex> lock(context->stateMutex);
    return context->asset.basicasset().memberrole();
}

qint64 Session::getUserLevel() const
{
    std::lock_guard<std::mutex> lock(context->stateMutex);
    return context->asset.basicasset().viplevel();
}

// ---- Cost estimate and task states

QMap<int, float> Session::getCpuCoreNumberMayCostMap()
{
    // Maps a core number to the price of one task, which mayArrears multiplies by the number of
    // tasks.
    return { { 48, 6.0f }, { 96, 9.0f }, { 240, 24.0f }, { 480, 51.0f } };
}

// Returns true as a warning, not as success: the cost reaches or exceeds the balance. With a
// balance of 50, a cost of 50 gives true and 49.5 gives false. Accounts that are not personal get
// false and leave the stored estimate as it was.
bool Session::setMayCost(float cost)
{
    std::lock_guard<std::mutex> lock(context->stateMutex);
    const protocol::BasicAsset& basic = context->asset.basicasset();
    if (basic.memberrole() != protocol::Personal)
        return false;
    context->mayCost = cost;
    if (cost < basic.balance())
        return false;
    LOG(ERROR) << "可能会欠费, 余额: " << basic.balance() << " 预估消费: " << cost;
    return true;
}

// Adds the new tasks to the estimate last stored by setMayCost. Three tasks on 96 cores cost 3 * 9
// = 27; with 20 already estimated and a balance of 47, the sum equals the balance and the result
// is true. An unlisted core number has price 0, so only the stored estimate counts.
bool Session::mayArrears(int cpuCoreNumber, int taskNumber) const
{
    const float price = getCpuCoreNumberMayCostMap().value(cpuCoreNumber, 0.0f);
    std::lock_guard<std::mutex> lock(context->stateMutex);
    const protocol::BasicAsset& basic = context->asset.basicasset();
    if (basic.memberrole() != protocol::Personal)
        return false;
    return context->mayCost + price * float(taskNumber) >= basic.balance();
}

int Session::getTaskStatus(const QString& taskId) const
{
    {
        // The inner block releases the lock before the log line is written; the state is copied
        // out while the iterator is still valid.
        std::lock_guard<std::mutex> lock(context->stateMutex);
        const auto& tasks = context->asset.taskasset().taskentity();
        const auto found = tasks.find(taskId.toStdString());
        if (found != tasks.end())
            return found->second.taskstate();
    }
    LOG(INFO) << "查询任务状态的时候没找找到对应的任务 " << qUtf8Printable(taskId);
    return protocol::TaskState_Unknown;
}

bool Session::taskIsFinished(const QString& taskId) const
{
    const int state = getTaskStatus(taskId);
    // Relies on the numeric order of the enum: a state added between these two values would count
    // as finished.
    return state >= protocol::TaskState_RenderSucceed && state <= protocol::TaskState_UserCanceled;
}

// ---- Requests

Session::GetUploadConfigOutput Session::getUploadConfig(const GetUploadConfigInput& input)
{
    // The helper works on the shared context, and the lambda is its means of asking for an extra
    // poll.
    return UploadConfigClient(*context, [this] { syncAssetNow(); }).getUploadConfig(input);
}

bool Session::notifyLbsTaskUploadSuccess(const QString& taskId, QString& errorMsg)
{
    return UploadConfigClient(*context, [this] { syncAssetNow(); }).notifyLbsTaskUploadSuccess(taskId, errorMsg);
}

bool Session::cancelRenderTask(QString& errorMsg, const QStringList& taskIds)
{
    return TaskRequests(*context, [this] { syncAssetNow(); }).cancelRenderTask(errorMsg, taskIds);
}

bool Session::deleteTaskList(const QStringList& taskIds, QString& errorMsg)
{
    return TaskRequests(*context, [this] { syncAssetNow(); }).deleteTaskList(taskIds, errorMsg);
}

bool Session::getNewsMessage(QMap<QString, QString>& hornMsg, QMap<QString, QString>& advMsg)
{
    return TaskRequests(*context, [this] { syncAssetNow(); }).getNewsMessage(hornMsg, advMsg);
}

int Session::getLuckDrawRemainingNumber()
{
    // Web-host requests receive the context alone, without the extra-poll lambda that the helpers
    // above are given.
    return WebHostRequests(*context).getLuckDrawRemainingNumber();
}

int Session::luckDrawOnce()
{
    return WebHostRequests(*context).luckDrawOnce();
}

bool Session::luckDrawRemainingNumber(int& count, QString& errorMsg)
{
    return WebHostRequests(*context).luckDrawRemainingNumber(count, errorMsg);
}

bool Session::luckDrawOnce(int& prizeCode, QString& errorMsg)
{
    return WebHostRequests(*context).luckDrawOnce(prizeCode, errorMsg);
}

bool Session::sendRenderResultToEmail(QString& errorMsg, const QString& taskMapping, const QString& email)
{
    return WebHostRequests(*context).sendRenderResultToEmail(errorMsg, taskMapping, email);
}

bool Session::getTaskRenderPreviewUrls(const QString& taskId, QString& errorMsg, QString& previewUrl, QString& progress)
{
    return WebHostRequests(*context).getTaskRenderPreviewUrls(taskId, errorMsg, previewUrl, progress);
}

// ---- Links

WebLinks Session::links() const
{
    int userId = -1;
    std::string token;
    {
        // Id and token are copied under one lock so that both come from the same log-in. The links
        // are built after its release, anew for each call.
        std::lock_guard<std::mutex> lock(context->stateMutex);
        userId = context->userId;
        token = context->asset.basicasset().token();
    }
    return WebLinks::fromConfig(userId, QString::fromStdString(token));
}

QString Session::getSourceFileDownloadUrl(const QString& taskId) const
{
    return links().sourceFileDownload(taskId);
}

QString Session::getRechargeUrl() const
{
    // This link and the next three differ only in the page name.
    return links().passportPage(QStringLiteral("userPay"));
}

QString Session::getRenderTicketUrl() const
{
    return links().passportPage(QStringLiteral("userRenderTicket"));
}

QString Session::getRechargeTicketUrl() const
{
    return links().passportPage(QStringLiteral("userPayTicket"));
}

QString Session::getUserManualUrl() const
{
    return links().passportPage(QStringLiteral("userNotice"));
}

QString Session::getDZPUrl() const
{
    return links().dzp();
}

QString Session::getActivityUrl() const
{
    return links().activity();
}

QString Session::getPasswordForgetUrl() const
{
    return links().passwordForget();
}

QString Session::getVipLevelRuleUrl() const
{
    return links().vipLevelRule();
}

QString Session::orvisaUrl() const
{
    return links().orvisa();
}

QString Session::getCustomerQQUrl() const
{
    return links().customerChat();
}
