#include "hot_update.h"

#include "archive_inspector.h"
#include "filepath.h"
#include "zipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QDir::Filters kEverything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QString parentOf(const QString& relativePath)
{
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
}

// A relative link target, taken from the link's own folder inside the root.
bool linkStaysInside(const QString& linkPath, const QString& target)
{
    QString relativeTarget = target;
    relativeTarget.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relativeTarget.startsWith(QLatin1Char('/')))
        return false;
    const QString folder = parentOf(QString(linkPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return HotUpdate::staysInside(folder.isEmpty() ? relativeTarget : folder + QLatin1Char('/') + relativeTarget);
}

QString readLink(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace

HotUpdate::HotUpdate(QString package, QString installDir, QString stagingDir)
    : package(std::move(package))
    , installDir(std::move(installDir))
    , stagingDir(std::move(stagingDir))
{
}

bool HotUpdate::staysInside(const QString& relativePath)
{
    QString path = relativePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QRegularExpression("^[A-Za-z]:")))
        return false;
    const QString clean = QDir::cleanPath(path);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

bool HotUpdate::apply()
{
    Filepath::remove(stagingDir);
    bool applied = false;
    QStringList dirs;
    QStringList files;
    if (entriesStayInside() && unpackToStaging() && stagedLinksStayInside() && collectStaged(dirs, files))
        applied = moveStaged(dirs, files);
    Filepath::remove(stagingDir);
    return applied;
}

bool HotUpdate::entriesStayInside() const
{
    QString reason;
    if (!ArchiveInspector::entriesStayInside(package, reason)) {
        LOG(WARNING) << "更新包含有安装目录之外的路径, 整个更新包不予使用: " << reason.toStdString();
        return false;
    }
    return true;
}

bool HotUpdate::unpackToStaging() const
{
    if (!Filepath::createDir(stagingDir)) {
        LOG(WARNING) << "创建目录失败: " << stagingDir.toStdString();
        return false;
    }
    Zipper zipper(package, stagingDir);
    if (!zipper.uncompress()) {
        LOG(WARNING) << "更新包解压失败, 安装目录保持不变: " << zipper.getErrorMessage();
        return false;
    }
    return true;
}

bool HotUpdate::stagedLinksStayInside() const
{
    const QDir staging(stagingDir);
    QDirIterator it(stagingDir, kEverything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            continue;
        const QString relative = staging.relativeFilePath(it.filePath());
        if (!linkStaysInside(relative, readLink(it.filePath()))) {
            LOG(WARNING) << "更新包含有安装目录之外的路径, 整个更新包不予使用: " << relative.toStdString();
            return false;
        }
    }
    return true;
}

// Lists the staged folders and files (links count as files) relative to the
// staging folder, and refuses a package whose file would replace a folder of
// the install or whose folder would replace a file.
bool HotUpdate::collectStaged(QStringList& dirs, QStringList& files) const
{
    const QDir staging(stagingDir);
    QDirIterator it(stagingDir, kEverything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo staged = it.fileInfo();
        const QString relative = staging.relativeFilePath(staged.filePath());
        const QFileInfo installed(Filepath::join({ installDir, relative }));
        const bool isDir = staged.isDir() && !staged.isSymLink();
        const bool installedIsDir = installed.isDir() && !installed.isSymLink();
        const bool installedExists = installed.exists() || installed.isSymLink();
        if (installedExists && isDir != installedIsDir) {
            LOG(WARNING) << "更新包与安装目录中的文件类型冲突, 整个更新包不予使用: " << relative.toStdString();
            return false;
        }
        (isDir ? dirs : files) << relative;
    }
    return true;
}

bool HotUpdate::moveStaged(const QStringList& dirs, const QStringList& files) const
{
    bool moved = true;
    for (const QString& dir : dirs)
        moved = Filepath::createDir(Filepath::join({ installDir, dir })) && moved;
    for (const QString& file : files) {
        const QString from = Filepath::join({ stagingDir, file });
        const QString to = Filepath::join({ installDir, file });
        // rename() replaces an existing file in one step.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            LOG(WARNING) << "更新文件替换失败: " << from.toStdString() << " => " << to.toStdString() << " "
                         << std::strerror(errno);
            moved = false;
        }
    }
    return moved;
}
