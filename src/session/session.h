#pragma once

#include "session_options.h"

#include "protocol.pb.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AssetSync;
class WebLinks;

// The client's one connection to the render service: discovery of the two
// gRPC servers, key exchange and login, the account snapshot kept current by
// polling, the rendering heartbeat, the cost estimate, the upload
// configuration and report, the task and web-host requests, and the links of
// the web site.
//
// Failures come back as a boolean with a user-facing text. Every getter
// returns a copy taken under the session's lock, so it may be called from any
// thread, also from inside the snapshot callback.
class Session : public QObject
{
    Q_OBJECT

public:
    struct Context;

    // Filled by the upload task for one archive.
    struct GetUploadConfigInput
    {
        QString maxName;
        qint64 maxFileSize = 0;
        qint64 zipSize = 0;
        QString zipMD5;
        QString resourceKey; // "upload/<user id>/<archive MD5>.zip"
        QString renderConfig;
        QString targetMaxVersion; // model conversion only
    };

    // Where and with which credentials the archive is stored. The secrets are
    // issued at run time and never written to the log.
    struct GetUploadConfigOutput
    {
        bool ok = false;
        QString errorMessage;
        QString taskId;
        QString accessKeyId;
        QString accessKeySecret;
        QString bucket;
        QString endpoint;
        QString region;
    };

    using AssetCallback = std::function<void(const protocol::Asset&)>;
    using CandidateList = QList<QPair<QString, QString>>; // (business target, file target)

    // The process-wide session, created by the first call.
    static Session* instance();

    // The client only uses instance(); tests make sessions of their own with
    // shortened waits. Destroying a session stops its polling and waits for
    // the polls it posted.
    explicit Session(const SessionOptions& options = SessionOptions());
    ~Session() override;

    // Log-in (blocking; a pool thread). errorMsg is only set when the server
    // answered: empty after a transport failure, the server's text after a
    // refusal, untouched when no server could be reached.
    bool login(const QString& phone, const QString& password, QString& errorMsg);
    bool alreadyLogin() const;
    QString getMacAddr() const;
    static QByteArray xorEncryption(const QByteArray& data, const QByteArray& key);

    // The account snapshot. The first call starts the polling job.
    protocol::Asset getAsset();
    // Called on the polling thread after each poll that changed the snapshot,
    // with a copy of it. It may call every getter and setMayCost.
    void setSyncAssetCallback(AssetCallback callback);
    // Posts one extra poll.
    void syncAssetNow();
    // One poll; false when polling is to stop.
    bool syncAssetOnce(int& interval);
    // The polling loop on the calling thread.
    void syncAsset();

    int getUserId() const;
    float getUserBalance() const;
    bool isArrears() const;
    int getUserRole() const;
    qint64 getUserLevel() const;

    // Cost estimate of the tasks under way (personal accounts only).
    bool setMayCost(float cost);
    bool mayArrears(int cpuCoreNumber, int taskNumber) const;
    static QMap<int, float> getCpuCoreNumberMayCostMap();
    int getTaskStatus(const QString& taskId) const;
    bool taskIsFinished(const QString& taskId) const;

    // Upload configuration (gRPC, HTTP as fall-back, up to 60 attempts) and
    // the report of a finished upload. Blocking; the upload queue's worker.
    GetUploadConfigOutput getUploadConfig(const GetUploadConfigInput& input);
    bool notifyLbsTaskUploadSuccess(const QString& taskId, QString& errorMsg);

    // Single requests of the windows; each blocks its caller.
    bool cancelRenderTask(QString& errorMsg, const QStringList& taskIds);
    bool deleteTaskList(const QStringList& taskIds, QString& errorMsg);
    bool getNewsMessage(QMap<QString, QString>& hornMsg, QMap<QString, QString>& advMsg);
    int getLuckDrawRemainingNumber();
    int luckDrawOnce();
    // The two lucky-draw requests with a failure told apart from a draw
    // without a prize (prizeCode 0): false with a user text when the request
    // failed, timed out or was refused. Callable on any thread.
    bool luckDrawRemainingNumber(int& count, QString& errorMsg);
    bool luckDrawOnce(int& prizeCode, QString& errorMsg);
    bool sendRenderResultToEmail(QString& errorMsg, const QString& taskMapping, const QString& email);
    bool getTaskRenderPreviewUrls(const QString& taskId, QString& errorMsg, QString& previewUrl, QString& progress);

    // Links of the web site.
    QString getSourceFileDownloadUrl(const QString& taskId) const;
    QString getRechargeUrl() const;
    QString getRenderTicketUrl() const;
    QString getRechargeTicketUrl() const;
    QString getUserManualUrl() const;
    QString getDZPUrl() const;
    QString getActivityUrl() const;
    QString getPasswordForgetUrl() const;
    QString getVipLevelRuleUrl() const;
    QString orvisaUrl() const;
    QString getCustomerQQUrl() const;

    // Discovery and channels; public for the tests of the discovery.
    CandidateList serverGrpcAddr() const;
    bool initRPC();

signals:
    void sglOtherLogin();
    void sglOffline();

private:
    WebLinks links() const;

    std::unique_ptr<Context> context;
    std::unique_ptr<AssetSync> sync;
};
