#include "cache_cleaner.h"

#include "platform/app_paths.h"
#include "platform/held_folder.h"
#include "platform/private_folder.h"

#include <glog/logging.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

std::function<bool(const QString&)>& remover()
{
    static std::function<bool(const QString&)> current;
    return current;
}

// Removes the folder without following a link inside it; an entry that has
// turned into a link since it was listed resolves elsewhere and stays.
bool removeFolder(const QString& path)
{
    const QFileInfo entry(path);
    const QString real = QFileInfo(entry.absolutePath()).canonicalFilePath() + '/' + entry.fileName();
    QString error;
    const std::shared_ptr<HeldFolder> folder = HeldFolder::open(real, error);
    return folder && folder->path() == real && folder->ownedByUser() && folder->removeTree();
}

} // namespace

void CacheCleaner::setRemover(std::function<bool(const QString&)> replacement)
{
    remover() = std::move(replacement);
}

bool CacheCleaner::isOwnName(const QString& name)
{
    // "vantrel_links" held the forwarding pages of earlier versions, each with
    // a link that carries the account token.
    static const QRegularExpression own(QStringLiteral("^vantrel_(preview|links|[0-9a-fA-F]{8})$"));
    return own.match(name).hasMatch() || isSceneCopyName(name);
}

bool CacheCleaner::isSceneCopyName(const QString& name)
{
    static const QRegularExpression scene(QStringLiteral("^vantrel_(\\d{14})$"));
    const QRegularExpressionMatch match = scene.match(name);
    return match.hasMatch() && QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddHHmmss")).isValid();
}

QStringList CacheCleaner::entries()
{
    QStringList found;
    // The private root, and the shared temporary folder where a folder of
    // this user may still carry one of the names.
    for (const QString& root : { PrivateFolder::tempRoot(), AppPaths::tempDir() }) {
        if (root.isEmpty())
            continue;
        const QFileInfoList list = QDir(root).entryInfoList(
            QStringList{ "vantrel_*" }, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : list) {
            // ownedNotLink turns away a link, which isDir() would follow; a
            // scene folder that a job under way holds stays.
            const QString path = entry.absoluteFilePath();
            if (isOwnName(entry.fileName()) && entry.isDir() && PrivateFolder::ownedNotLink(path)
                && !HeldFolder::isHeld(path))
                found << path;
        }
    }
    return found;
}

bool CacheCleaner::clean(QStringList& failures)
{
    for (const QString& path : entries()) {
        const bool removed = remover() ? remover()(path) : removeFolder(path);
        LOG(INFO) << "删除文件夹: " << path.toStdString() << " " << (removed ? 1 : 0);
        if (!removed)
            failures << path + QStringLiteral(": 无法删除（文件可能正在使用或没有权限）");
    }
    return failures.isEmpty();
}
