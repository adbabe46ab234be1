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

std::function<void(const QString&)>& moveHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Lays the staged files over the target all or nothing: each file the target
// already has is first set aside in a folder beside the staging folder (same
// disk), so that a rename failing half-way can put every earlier file back.
class TreeMove
{
public:
    TreeMove(const QString& stagingDir, const QString& asideDir, const QString& targetDir)
        : stagingDir(stagingDir)
        , targetDir(targetDir)
        , asideDir(asideDir)
    {
    }

    StagedTree::Step run(QString& error)
    {
        QStringList dirs;
        QStringList files;
        if (!collect(stagingDir, targetDir, dirs, files, error))
            return StagedTree::Step::Conflict;
        // Parents before their children, and the same order at every try.
        dirs.sort();
        files.sort();
        bool moved = makeDir(targetDir, error);
        for (int i = 0; moved && i < dirs.size(); ++i)
            moved = makeDir(Filepath::join({ targetDir, dirs[i] }), error);
        for (int i = 0; moved && i < files.size(); ++i)
            moved = moveFile(files[i], error);
        if (!moved) {
            const QString notRestored = putBack();
            if (notRestored.isEmpty())
                return StagedTree::Step::Move;
            error += QStringLiteral("; 未能还原: ") + notRestored + QStringLiteral(", 原文件在 ") + asideDir;
            return StagedTree::Step::Stranded;
        }
        Filepath::remove(asideDir);
        return StagedTree::Step::Done;
    }

private:
    struct Done
    {
        QString target;
        QString aside; // empty when the target had no such file
    };

    bool makeDir(const QString& dir, QString& error)
    {
        if (QFileInfo(dir).isDir())
            return true;
        if (!Filepath::createDir(dir)) {
            error = QStringLiteral("创建目录失败: ") + dir;
            return false;
        }
        madeDirs << dir;
        return true;
    }

    bool moveFile(const QString& relative, QString& error)
    {
        const QString from = Filepath::join({ stagingDir, relative });
        const QString to = Filepath::join({ targetDir, relative });
        Done step { to, QString() };
        const QFileInfo existing(to);
        if (existing.exists() || existing.isSymLink()) {
            step.aside = Filepath::join({ asideDir, relative });
            Filepath::createDir(Filepath::dir(step.aside));
            if (!renamePath(to, step.aside)) {
                error = QStringLiteral("文件替换失败: ") + to + " " + errnoText();
                return false;
            }
        }
        if (moveHook())
            moveHook()(relative);
        if (!renamePath(from, to)) {
            error = QStringLiteral("文件移动失败: ") + from + " => " + to + " " + errnoText();
            if (!step.aside.isEmpty() && !renamePath(step.aside, to))
                failedRestores << to;
            return false;
        }
        done << step;
        return true;
    }

    // Undoes the moves, newest first; the paths that could not be restored.
    QString putBack()
    {
        for (int i = done.size() - 1; i >= 0; --i) {
            const Done& step = done[i];
            const bool removed = ::unlink(QFile::encodeName(step.target).constData()) == 0;
            if (!removed || (!step.aside.isEmpty() && !renamePath(step.aside, step.target)))
                failedRestores << step.target;
        }
        for (int i = madeDirs.size() - 1; i >= 0; --i)
            QDir().rmdir(madeDirs[i]);
        if (failedRestores.isEmpty())
            Filepath::remove(asideDir);
        return failedRestores.join(QStringLiteral(", "));
    }

    const QString stagingDir;
    const QString targetDir;
    const QString asideDir;
    QList<Done> done;
    QStringList madeDirs;
    QStringList failedRestores;
};

// Files an earlier run could not put back are never overwritten.
QString freeName(const QString& base)
{
    QString name = base;
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = base + QString::number(i);
    return name;
}

// Unpacks into stagingDir, made here, and moves the staged files in; files
// they replace wait in asideDir.
StagedTree::Step unpackStaged(
    Zipper& zipper, const QString& stagingDir, const QString& asideDir, const QString& targetDir, QString& error)
{
    if (!Filepath::createDir(stagingDir)) {
        error = QStringLiteral("创建目录失败: ") + stagingDir;
        return StagedTree::Step::Unpack;
    }
    if (!zipper.uncompress()) {
        error = QString::fromStdString(zipper.getErrorMessage());
        return StagedTree::Step::Unpack;
    }
    if (!linksStayInside(stagingDir, error))
        return StagedTree::Step::Link;
    return TreeMove(stagingDir, asideDir, targetDir).run(error);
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
    const Step step = unpackStaged(zipper, stagingDir, freeName(stagingDir + ".replaced"), targetDir, error);
    Filepath::remove(stagingDir);
    return step;
}

QString StagedTree::stagingIn(const QString& workDir)
{
    return workDir + QStringLiteral("/unpacked");
}

StagedTree::Step StagedTree::unpackIn(Zipper& zipper, const QString& workDir, const QString& targetDir, QString& error)
{
    const QString stagingDir = stagingIn(workDir);
    const Step step = unpackStaged(zipper, stagingDir, workDir + QStringLiteral("/replaced"), targetDir, error);
    Filepath::remove(stagingDir);
    return step;
}

void StagedTree::setMoveHook(std::function<void(const QString& relative)> hook)
{
    moveHook() = std::move(hook);
}
