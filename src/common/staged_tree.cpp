#include "staged_tree.h"

#include "filepath.h"
#include "zipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    return StagedTree::staysInside(folder.isEmpty() ? relativeTarget : folder + QLatin1Char('/') + relativeTarget);
}

QString readLink(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

// Lists the staged folders and files (links count as files) relative to the
// staging folder; false when one would replace an entry of the other kind.
bool collect(const QString& stagingDir, const QString& targetDir, QStringList& dirs, QStringList& files,
    QString& error)
{
    const QDir staging(stagingDir);
    QDirIterator it(stagingDir, kEverything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo staged = it.fileInfo();
        const QString relative = staging.relativeFilePath(staged.filePath());
        const QFileInfo existing(Filepath::join({ targetDir, relative }));
        const bool isDir = staged.isDir() && !staged.isSymLink();
        const bool existingIsDir = existing.isDir() && !existing.isSymLink();
        const bool existingExists = existing.exists() || existing.isSymLink();
        if (existingExists && isDir != existingIsDir) {
            error = QStringLiteral("文件类型冲突: ") + relative;
            return false;
        }
        (isDir ? dirs : files) << relative;
    }
    return true;
}

// False with the offending entry when a staged link leads out of the staging folder.
bool linksStayInside(const QString& stagingDir, QString& offender)
{
    const QDir staging(stagingDir);
    QDirIterator it(stagingDir, kEverything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            continue;
        const QString relative = staging.relativeFilePath(it.filePath());
        if (!linkStaysInside(relative, readLink(it.filePath()))) {
            offender = relative;
            return false;
        }
    }
    return true;
}

bool moveInto(const QString& stagingDir, const QString& targetDir, QString& error)
{
    QStringList dirs;
    QStringList files;
    if (!collect(stagingDir, targetDir, dirs, files, error))
        return false;
    bool moved = Filepath::createDir(targetDir);
    if (!moved)
        error = QStringLiteral("创建目录失败: ") + targetDir;
    for (const QString& dir : dirs) {
        if (!Filepath::createDir(Filepath::join({ targetDir, dir }))) {
            error = QStringLiteral("创建目录失败: ") + dir;
            moved = false;
        }
    }
    for (const QString& file : files) {
        const QString from = Filepath::join({ stagingDir, file });
        const QString to = Filepath::join({ targetDir, file });
        // rename() replaces an existing file in one step.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            error = QStringLiteral("文件移动失败: ") + from + " => " + to + " " + QString::fromLocal8Bit(std::strerror(errno));
            moved = false;
        }
    }
    return moved;
}

} // namespace

bool StagedTree::staysInside(const QString& relativePath)
{
    QString path = relativePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QRegularExpression("^[A-Za-z]:")))
        return false;
    const QString clean = QDir::cleanPath(path);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

StagedTree::Step StagedTree::unpackInto(
    Zipper& zipper, const QString& stagingDir, const QString& targetDir, QString& error)
{
    Filepath::remove(stagingDir);
    Step step = Step::Done;
    if (!Filepath::createDir(stagingDir)) {
        error = QStringLiteral("创建目录失败: ") + stagingDir;
        step = Step::Unpack;
    } else if (!zipper.uncompress()) {
        error = QString::fromStdString(zipper.getErrorMessage());
        step = Step::Unpack;
    } else if (!linksStayInside(stagingDir, error)) {
        step = Step::Link;
    } else if (!moveInto(stagingDir, targetDir, error)) {
        step = Step::Move;
    }
    Filepath::remove(stagingDir);
    return step;
}
