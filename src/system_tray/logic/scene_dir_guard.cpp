/*
 * Turns a folder name from outside into a held folder, or into a reason for refusing it. Both
 * open() and isDeletable() go through openFolder(), which opens the folder first and then judges
 * the path the held object reports; open() also checks the scene file through that object. A
 * single mutex-guarded slot carries a checked folder from a living HandOver to claim(), which
 * falls back to open() when the slot does not match.
 */
#include "scene_dir_guard.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/held_folder.h"
#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <glog/logging.h>

namespace {

const QString kFolderPrefix = QStringLiteral("vantrel_");

// Guards handedOver, which HandOver writes and claim() reads.
QMutex handOverMutex;
std::shared_ptr<HeldFolder> handedOver;

// The real location, links resolved, so that a link cannot disguise a folder.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the absolute path stands in.
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool containsOrIs(const QString& dir, const QString& other)
{
    // The added slash keeps siblings apart: "/data/vantrel_1" does not contain "/data/vantrel_12",
    // while the root "/" already ends in one.
    return other == dir || other.startsWith(dir.endsWith('/') ? dir : dir + '/');
}

// Opens the folder dir leads to now; empty reason when it may be packed and
// deleted, else why not.
std::shared_ptr<HeldFolder> openFolder(const QString& dir, QString& reason)
{
    if (dir.trimmed().isEmpty()) {
        reason = QStringLiteral("路径为空");
        return nullptr;
    }
    if (!QFileInfo(dir).isAbsolute()) {
        reason = QStringLiteral("不是绝对路径");
        return nullptr;
    }
    std::shared_ptr<HeldFolder> folder = HeldFolder::open(dir, reason);
    if (!folder)
        return nullptr;
    const QString target = folder->path();
    if (Filepath::isProtectedPath(target) || target == resolved(QDir::rootPath()))
        reason = QStringLiteral("根目录或顶层目录");
    else if (!QFileInfo(target).fileName().startsWith(kFolderPrefix))
        reason = QStringLiteral("文件夹名称不以") + kFolderPrefix + QStringLiteral("开头");
    else if (!folder->ownedByUser())
        reason = QStringLiteral("文件夹不属于当前用户");
    // Relies on reason being empty on entry: text left from an earlier call would refuse a good
    // folder.
    if (!reason.isEmpty())
        return nullptr;
    const struct
    {
        QString path;
        const char* reason;
    } kept[] = {
        { AppPaths::appDir(), "包含客户端目录" },
        { AppPaths::dataRoot(), "包含客户端数据目录" },
        { AppPaths::tempDir(), "包含临时目录" },
        { QDir::homePath(), "包含用户主目录" },
        { Settings::instance()->getDefaultSavePath(), "包含结果保存目录" },
    };
    // Only this direction is refused: a folder inside the temporary folder passes, one that holds
    // it does not.
    for (const auto& other : kept) {
        if (containsOrIs(target, resolved(other.path))) {
            reason = QString::fromUtf8(other.reason);
            return nullptr;
        }
    }
    return folder;
}

QString sceneFileRefusal(const HeldFolder& folder, const QString& maxName)
{
    if (maxName.isEmpty() || maxName.contains('/') || maxName.contains('\\') || maxName == "."
        || maxName == "..")
        return QStringLiteral("场景文件名不是单纯的文件名");
    if (!folder.holdsRegularFile(maxName))
        return QStringLiteral("场景文件不存在或不是普通文件");
    return QString();
}

} // namespace

std::shared_ptr<HeldFolder> SceneDirGuard::open(const QString& dir, const QString& maxName, QString& reason)
{
    reason.clear();
    std::shared_ptr<HeldFolder> folder = openFolder(dir, reason);
    // An accepted file gives an empty reason, which the test below takes as success.
    if (folder)
        reason = sceneFileRefusal(*folder, maxName);
    if (reason.isEmpty())
        return folder;
    LOG(WARNING) << "拒绝插件提交的任务: " << dir.toStdString() << " " << maxName.toStdString() << " "
                 << reason.toStdString();
    return nullptr;
}

bool SceneDirGuard::isDeletable(const QString& dir)
{
    QString reason;
    if (openFolder(dir, reason))
        return true;
    LOG(WARNING) << "拒绝删除场景目录: " << dir.toStdString() << " " << reason.toStdString();
    return false;
}

SceneDirGuard::HandOver::HandOver(std::shared_ptr<HeldFolder> folder)
{
    // There is one slot for the process: a second HandOver replaces the folder of the first, and
    // the end of either empties it.
    QMutexLocker lock(&handOverMutex);
    handedOver = std::move(folder);
}

SceneDirGuard::HandOver::~HandOver()
{
    QMutexLocker lock(&handOverMutex);
    // Drops only the slot's share; a folder already claimed stays held by its claimer.
    handedOver.reset();
}

std::shared_ptr<HeldFolder> SceneDirGuard::claim(const QString& dir, const QString& maxName, QString& reason)
{
    {
        QMutexLocker lock(&handOverMutex);
        // cleanPath() tidies the text without resolving links, so a name that goes through a link
        // does not match and is opened and checked afresh, after the lock is released. On a match
        // maxName is not looked at and reason stays as it was.
        if (handedOver && handedOver->path() == QDir::cleanPath(dir))
            return handedOver;
    }
    return open(dir, maxName, reason);
}
