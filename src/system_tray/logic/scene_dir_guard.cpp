#include "scene_dir_guard.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/private_folder.h"
#include "settings.h"

#include <QDir>
#include <QFileInfo>

#include <glog/logging.h>

namespace {

const QString kFolderPrefix = QStringLiteral("vantrel_");

// The real location, links resolved, so that a link cannot disguise a folder.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool containsOrIs(const QString& dir, const QString& other)
{
    return other == dir || other.startsWith(dir.endsWith('/') ? dir : dir + '/');
}

// Empty when the folder may be packed and deleted, else why not.
QString folderRefusal(const QString& dir)
{
    if (dir.trimmed().isEmpty())
        return QStringLiteral("路径为空");
    const QFileInfo given(dir);
    if (!given.isAbsolute())
        return QStringLiteral("不是绝对路径");
    const QString target = resolved(dir);
    if (Filepath::isProtectedPath(target) || target == resolved(QDir::rootPath()))
        return QStringLiteral("根目录或顶层目录");
    const QFileInfo info(target);
    if (!info.exists() || !info.isDir())
        return QStringLiteral("不是已有的文件夹");
    if (!info.fileName().startsWith(kFolderPrefix))
        return QStringLiteral("文件夹名称不以") + kFolderPrefix + QStringLiteral("开头");
    if (!PrivateFolder::ownedNotLink(target))
        return QStringLiteral("文件夹不属于当前用户");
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
    for (const auto& folder : kept) {
        if (containsOrIs(target, resolved(folder.path)))
            return QString::fromUtf8(folder.reason);
    }
    return QString();
}

QString sceneFileRefusal(const QString& dir, const QString& maxName)
{
    if (maxName.isEmpty() || maxName.contains('/') || maxName.contains('\\') || maxName == "."
        || maxName == "..")
        return QStringLiteral("场景文件名不是单纯的文件名");
    const QFileInfo scene(Filepath::join({ resolved(dir), maxName }));
    if (scene.isSymLink() || !scene.isFile())
        return QStringLiteral("场景文件不存在或不是普通文件");
    return QString();
}

} // namespace

bool SceneDirGuard::isSubmittable(const QString& dir, const QString& maxName, QString& reason)
{
    reason = folderRefusal(dir);
    if (reason.isEmpty())
        reason = sceneFileRefusal(dir, maxName);
    if (reason.isEmpty())
        return true;
    LOG(WARNING) << "拒绝插件提交的任务: " << dir.toStdString() << " " << maxName.toStdString() << " "
                 << reason.toStdString();
    return false;
}

bool SceneDirGuard::isDeletable(const QString& dir)
{
    const QString reason = folderRefusal(dir);
    if (reason.isEmpty())
        return true;
    LOG(WARNING) << "拒绝删除场景目录: " << dir.toStdString() << " " << reason.toStdString();
    return false;
}
