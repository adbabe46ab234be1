#include "scene_dir_guard.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "settings.h"

#include <QDir>
#include <QFileInfo>

#include <glog/logging.h>

namespace {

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

bool refuse(const QString& dir, const char* reason)
{
    LOG(WARNING) << "拒绝删除场景目录: " << dir.toStdString() << " " << reason;
    return false;
}

} // namespace

bool SceneDirGuard::isDeletable(const QString& dir)
{
    if (dir.trimmed().isEmpty())
        return refuse(dir, "路径为空");
    const QString target = resolved(dir);
    if (Filepath::isProtectedPath(target) || target == resolved(QDir::rootPath()))
        return refuse(dir, "根目录或顶层目录");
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
            return refuse(dir, folder.reason);
    }
    return true;
}
