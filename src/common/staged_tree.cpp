#include "staged_tree.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "tree_move.h"
#include "zipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <unistd.h>

namespace {

const QDir::Filters kEverything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// A relative link target, taken from the link's own folder inside the root.
bool linkStaysInside(const QString& linkPath, const QString& target)
{
    QString relativeTarget = target;
    relativeTarget.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relativeTarget.startsWith(QLatin1Char('/')))
        return false;
    const QString folder = TreeMove::parentOf(QString(linkPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return StagedTree::staysInside(folder.isEmpty() ? relativeTarget : folder + QLatin1Char('/') + relativeTarget);
}

QString readLink(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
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

using Folder = TreeMove::Folder;

// Files an earlier run could not put back are never overwritten.
QString freeName(const QString& base)
{
    QString name = base;
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = base + QString::number(i);
    return name;
}

// Unpacks with zipper into staging (its output folder, reached there by
// stagingPath) and checks that no staged link leads out.
StagedTree::Step unpackChecked(Zipper& zipper, const QString& stagingPath, QString& error)
{
    if (!zipper.uncompress()) {
        error = QString::fromStdString(zipper.getErrorMessage());
        return StagedTree::Step::Unpack;
    }
    if (!linksStayInside(stagingPath, error))
        return StagedTree::Step::Link;
    return StagedTree::Step::Done;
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
    const auto stagingGone = qScopeGuard([&stagingDir] { Filepath::remove(stagingDir); });
    if (!Filepath::createDir(stagingDir)) {
        error = QStringLiteral("创建目录失败: ") + stagingDir;
        return Step::Unpack;
    }
    Step step = unpackChecked(zipper, stagingDir, error);
    if (step != Step::Done)
        return step;
    QString failure;
    const Folder staging = HeldFolder::open(stagingDir, failure);
    // The program's own folder, where a link that the installation put
    // there leads: its path is resolved once, as the staging folder's is.
    Folder target = HeldFolder::open(targetDir, failure);
    bool made = false;
    if (!target) {
        Filepath::createDir(Filepath::dir(targetDir));
        const Folder parent = HeldFolder::open(Filepath::dir(targetDir), failure);
        target = parent ? parent->makeChild(Filepath::base(targetDir), nullptr, made, failure) : nullptr;
    }
    if (!staging || !target) {
        error = QStringLiteral("创建目录失败: ") + (staging ? targetDir : stagingDir) + " " + failure;
        return Step::Move;
    }
    const QString asideDir = freeName(stagingDir + ".replaced");
    step = TreeMove({ staging, stagingDir, target, targetDir,
                        [asideDir](QString& reason) {
                            Filepath::createDir(asideDir);
                            return HeldFolder::open(asideDir, reason);
                        },
                        asideDir, nullptr })
               .run(error);
    if (step != Step::Done && made)
        target->removeIfEmpty();
    return step;
}

QString StagedTree::stagingIn(const QString& workDir)
{
    return workDir + QStringLiteral("/unpacked");
}

StagedTree::Step StagedTree::unpackIn(Zipper& zipper, const std::shared_ptr<HeldFolder>& workDir,
    const std::shared_ptr<HeldFolder>& targetDir, const QString& targetShown, QString& error)
{
    bool made = false;
    const Folder staging = workDir->makeChild(QStringLiteral("unpacked"), workDir.get(), made, error);
    if (!staging) {
        error = QStringLiteral("创建目录失败: ") + stagingIn(workDir->path()) + " " + error;
        return Step::Unpack;
    }
    const auto stagingGone = qScopeGuard([&staging] { staging->removeTree(); });
    const Step step = unpackChecked(zipper, staging->reach(staging->path()), error);
    if (step != Step::Done)
        return step;
    return TreeMove({ staging, staging->path(), targetDir, targetShown,
                        [workDir](QString& reason) {
                            bool madeAside = false;
                            return workDir->makeChild(QStringLiteral("replaced"), workDir.get(), madeAside, reason);
                        },
                        workDir->path() + QStringLiteral("/replaced"), workDir.get() })
        .run(error);
}

void StagedTree::setMoveHook(std::function<void(const QString& relative)> hook)
{
    TreeMove::setMoveHook(std::move(hook));
}
