#include "functions.h"

#include "archive_inspector.h"
#include "filepath.h"
#include "oss_uploader.h"
#include "platform/app_paths.h"
#include "platform/service_config.h"
#include "session.h"
#include "staged_tree.h"
#include "url_downloader.h"
#include "utils.h"
#include "web_links.h"
#include "zipper.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <glog/logging.h>

#include <mutex>

struct Functions::Callbacks
{
    std::function<QWidget*()> getMainWidget;
    std::function<bool()> containsUploadTask;
};

Functions::Callbacks* Functions::_instance = new Functions::Callbacks();

namespace {

// The script check answers a JSON object of three fields; the hot update's
// digest is 32 hexadecimal digits.
constexpr qint64 kScriptCheckAnswerMaxBytes = 64 * 1024;
constexpr qint64 kDigestMaxBytes = 4 * 1024;

// The update checks and the script installation work on the same files of
// the "update" folder; checkUpdate holds it across both checks.
std::recursive_mutex& updateMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// "update" is true as JSON true, a non-zero number, or a text other than
// empty, "0" and "false".
bool lenientBool(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().toLower();
        return !text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("false");
    }
    return false;
}

bool downloadWithProgram(const QString& url, const QString& path)
{
    UrlDownloader downloader(url.toStdString(), path.toStdString());
    return downloader.exec();
}

// A file of the "update" folder, where fetched packages wait for the next start.
QString updateFile(const QString& name)
{
    return Filepath::join({ AppPaths::appDir(), "update", name });
}

// Whether the plug-in script package has the expected MD5 text; logs why not.
bool scriptPackageMatches(const QString& package, const QString& expected)
{
    QString digest;
    if (!Filepath::fileMd5(digest, package)) {
        LOG(ERROR) << "计算文件Max插件包MD5失败: " << package.toStdString();
        return false;
    }
    if (digest != expected) {
        LOG(ERROR) << "Max插件包MD5验证失败: " << digest.toStdString() << " " << expected.toStdString();
        return false;
    }
    return true;
}

void removeLogged(const QString& path)
{
    const bool removed = Filepath::remove(path);
    LOG(INFO) << "删除文件: " << path.toStdString() << " " << removed;
}

} // namespace

void Functions::setGetMainWidgetCallback(std::function<QWidget*()> callback)
{
    _instance->getMainWidget = std::move(callback);
}

void Functions::setContainsUploadTaskCallback(std::function<bool()> callback)
{
    _instance->containsUploadTask = std::move(callback);
}

QWidget* Functions::getCurrentMainWidget()
{
    return _instance->getMainWidget ? _instance->getMainWidget() : nullptr;
}

bool Functions::containsUploadTask()
{
    return _instance->containsUploadTask ? _instance->containsUploadTask() : false;
}

void Functions::logUpload()
{
    const QString logDir = Filepath::join({ AppPaths::appDir(), "log" });
    const QString archive
        = Filepath::join({ logDir, "log_" + QDateTime::currentDateTime().toString("MMdd-hhmm") + ".7z" });
    Zipper zipper(archive, logDir + "/*");
    LOG(INFO) << "压缩日志文件: " << zipper.compress();

    // A failed pack still tries the upload, which then fails on the missing file.
    OssUploader uploader(OssUploader::OssEntry {
        ServiceConfig::value(ServiceConfig::LogOssAccessKeyId),
        ServiceConfig::value(ServiceConfig::LogOssAccessKeySecret),
        ServiceConfig::value(ServiceConfig::LogOssBucket),
        ServiceConfig::value(ServiceConfig::LogOssEndpoint),
        ServiceConfig::value(ServiceConfig::LogOssRegion),
        "log/" + Session::instance()->getMacAddr() + "/" + Filepath::base(archive),
        archive,
    });
    LOG(INFO) << "上传日志: " << uploader.exec();
    Filepath::remove(archive);
}

bool Functions::checkUpdate()
{
    return checkUpdateOutcome() == UpdateOutcome::Fetched;
}

Functions::UpdateOutcome Functions::checkUpdateOutcome()
{
    std::lock_guard<std::recursive_mutex> lock(updateMutex());
    const UpdateOutcome scripts = scriptsUpdateOutcome();
    const UpdateOutcome hot = hotUpdateOutcome();
    if (scripts == UpdateOutcome::Fetched || hot == UpdateOutcome::Fetched)
        return UpdateOutcome::Fetched;
    // The server answered with a package: that is what the user is told.
    if (scripts == UpdateOutcome::Refused || hot == UpdateOutcome::Refused)
        return UpdateOutcome::Refused;
    if (scripts == UpdateOutcome::Failed || hot == UpdateOutcome::Failed)
        return UpdateOutcome::Failed;
    return UpdateOutcome::NothingNew;
}

bool Functions::checkHotUpdate()
{
    return hotUpdateOutcome() == UpdateOutcome::Fetched;
}

bool Functions::checkScriptsUpdate()
{
    return scriptsUpdateOutcome() == UpdateOutcome::Fetched;
}

Functions::UpdateOutcome Functions::hotUpdateOutcome()
{
    std::lock_guard<std::recursive_mutex> lock(updateMutex());
    const QString base = ServiceConfig::value(ServiceConfig::UpdateBaseUrl) + "/update/" + VTL_VERSION;
    const QString package = updateFile("pkg");
    const QString digestFile = updateFile("dat");
    UrlDownloader downloader((base + "/hot.updater.pkg").toStdString(), package.toStdString());
    if (!downloader.exec()) {
        // No package for this version ("404" from the download program) is
        // what the update server answers when there is nothing new; any other
        // failure is a check that could not be made.
        if (downloader.getErrorMessage() == "404") {
            LOG(INFO) << "没有更新";
            return UpdateOutcome::NothingNew;
        }
        LOG(ERROR) << "热更新包下载失败: " << downloader.getErrorMessage();
        return UpdateOutcome::Failed;
    }
    const QString digestUrl = base + "/hot.updater.dat";
    QString error;
    if (!Utils::simpleDownloadFile(digestUrl, digestFile, error, kDigestMaxBytes)) {
        LOG(INFO) << "下载失败 " << digestUrl.toStdString() << " " << error.toStdString();
        return UpdateOutcome::Failed;
    }
    // The launcher applies only a package that matches its MD5 text, stays
    // inside its folder and is held to the sizes it lists; anything else is
    // not kept, so the user is never asked to restart for it.
    QString digest;
    QString expected;
    QString refusal;
    const bool verified = Filepath::fileMd5(digest, package) && Utils::readSimpleFile(digestFile, error, expected)
        && digest == expected;
    if (!verified || !ArchiveInspector::inspect(package).fitsOnDiskOf(AppPaths::appDir(), refusal)) {
        LOG(ERROR) << "热更新包验证失败: " << digest.toStdString() << " " << expected.toStdString() << " "
                   << refusal.toStdString();
        Filepath::remove(package);
        Filepath::remove(digestFile);
        return UpdateOutcome::Refused;
    }
    return UpdateOutcome::Fetched;
}

qint64 Functions::installedScriptsVersion()
{
    const QSettings versionFile(
        Filepath::join({ AppPaths::appDir(), "maxscript", "version.ini" }), QSettings::IniFormat);
    const QDateTime time
        = QDateTime::fromString(versionFile.value("vantrel/version").toString(), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    const qint64 seconds = time.isValid() ? time.toSecsSinceEpoch() : 0;
    return seconds < 1 ? 1 : seconds;
}

Functions::UpdateOutcome Functions::scriptsUpdateOutcome()
{
    std::lock_guard<std::recursive_mutex> lock(updateMutex());
    const QString url = webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::WebPort),
        "/api/client_v2/maxScript?ver=" + QString::number(installedScriptsVersion()));
    QByteArray body;
    QString error;
    if (!Utils::simpleHttpGet(url, body, error, kScriptCheckAnswerMaxBytes)) {
        LOG(ERROR) << "请求url失败: " << url.toStdString() << " " << error.toStdString();
        return UpdateOutcome::Failed;
    }
    LOG(INFO) << url.toStdString() << " " << body.toStdString();
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (!lenientBool(answer.value("update")))
        return UpdateOutcome::NothingNew;

    const QString package = updateFile("max_script");
    if (!downloadWithProgram(answer.value("downloadUrl").toString(), package)) {
        LOG(ERROR) << "Max插件下载失败";
        return UpdateOutcome::Failed;
    }
    const QString expected = answer.value("md5").toString();
    if (!scriptPackageMatches(package, expected))
        return UpdateOutcome::Refused;
    const QString digestFile = updateFile("max_script_dat");
    if (!Utils::simpleWriteFile(digestFile, expected.toUtf8(), error)) {
        LOG(ERROR) << "将Max插件包MD5写入文件失败: " << digestFile.toStdString() << " " << error.toStdString();
        return UpdateOutcome::Failed;
    }
    LOG(INFO) << "Max插件更新包下载成功";
    return UpdateOutcome::Fetched;
}

// The package is unpacked beside "maxscript" and moved in only when it
// unpacked in full and stays inside, so a bad package leaves the installed
// scripts whole.
bool Functions::installScriptsPackage(const QString& package)
{
    const QString scripts = Filepath::join({ AppPaths::appDir(), "maxscript" });
    const QString staging = scripts + ".staging";
    // Held to what it lists, as a result is.
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(package);
    QString refusal;
    if (!inspection.fitsOnDiskOf(staging, refusal)) {
        LOG(ERROR) << "Max插件包内容不安全: " << refusal.toStdString();
        return false;
    }
    Zipper zipper(package, staging);
    zipper.limits = inspection.outputLimits();
    QString error;
    switch (StagedTree::unpackInto(zipper, staging, scripts, error)) {
    case StagedTree::Step::Done:
        return true;
    case StagedTree::Step::Unpack:
        LOG(ERROR) << "Max插件包解压失败, 原有脚本保持不变: " << error.toStdString();
        return false;
    case StagedTree::Step::Link:
        LOG(ERROR) << "Max插件包内容不安全: " << error.toStdString();
        return false;
    case StagedTree::Step::Conflict:
    case StagedTree::Step::Move:
    case StagedTree::Step::Stranded:
        break;
    }
    LOG(ERROR) << "Max插件更新失败: " << error.toStdString();
    return false;
}

void Functions::unzipScriptsUpdatePackage()
{
    std::lock_guard<std::recursive_mutex> lock(updateMutex());
    const QString package = updateFile("max_script");
    const QString digestFile = updateFile("max_script_dat");
    if (!Filepath::exists(package) || !Filepath::exists(digestFile)) {
        LOG(INFO) << "没有发现插件更新包";
        return;
    }
    QString expected;
    QString error;
    if (!Utils::readSimpleFile(digestFile, error, expected)) {
        LOG(ERROR) << "获取记录MD5文件中的内容失败: " << digestFile.toStdString() << " " << error.toStdString();
        return;
    }
    if (!scriptPackageMatches(package, expected))
        return;
    LOG(INFO) << "解压缩Max插件包: " << installScriptsPackage(package);
    removeLogged(package);
    removeLogged(digestFile);
}
