#include "staged_tree.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "zipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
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

using Folder = std::shared_ptr<HeldFolder>;
using Kind = HeldFolder::Entry::Kind;

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QString nameOf(const QString& relativePath)
{
    return relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder below root at relativePath, opened step by step without
// following a link; with own, only through folders that are the user's.
Folder reopen(const Folder& root, const QString& relativePath, const HeldFolder* own)
{
    Folder folder = root;
    QString error;
    for (const QString& part : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder = folder->openChild(part, error);
        if (!folder || (own && !folder->ownedLike(*own)))
            return nullptr;
    }
    return folder;
}

// Lays the staged files over the target all or nothing: each file the target
// already has is first set aside in a folder beside the staging folder (same
// disk), so that a rename failing half-way can put every earlier file back.
// Every folder is reached through the open folder that holds it, opened
// without following a link, and every file moves between open folders, so
// no link and no renamed folder leads a step anywhere else. A folder that
// was in the target already is taken only when it is the user's (with own).
class TreeMove
{
public:
    struct Places
    {
        Folder staging;
        QString stagingShown; // its name in messages
        Folder target;
        QString targetShown;
        std::function<Folder(QString& error)> makeAside; // made when first needed
        QString asideShown;
        const HeldFolder* own; // a folder the client made on the target's disk; null: take any folder
    };

    explicit TreeMove(Places places)
        : places(std::move(places))
    {
    }

    StagedTree::Step run(QString& error)
    {
        if (!check(places.staging, places.target, QString(), error))
            return StagedTree::Step::Conflict;
        if (!moveFolder(places.staging, places.target, QString(), error)) {
            const QString notRestored = putBack();
            if (notRestored.isEmpty())
                return StagedTree::Step::Move;
            error += QStringLiteral("; 未能还原: ") + notRestored + QStringLiteral(", 原文件在 ") + places.asideShown;
            return StagedTree::Step::Stranded;
        }
        if (aside)
            aside->removeTree();
        return StagedTree::Step::Done;
    }

private:
    struct Done
    {
        QString relative;
        HeldFolder::Entry moved; // the staged file as it moved in
        bool setAside; // the target had a file of that name
    };

    QString targetPath(const QString& relative) const { return places.targetShown + QLatin1Char('/') + relative; }

    // Before anything moves: false when a staged file would replace a
    // folder or the reverse, or a folder on the way is not the user's.
    bool check(const Folder& staged, const Folder& target, const QString& relative, QString& error) const
    {
        for (const QString& name : staged->entries()) {
            const QString path = joined(relative, name);
            const bool isDir = staged->entry(name).kind == Kind::Folder;
            const HeldFolder::Entry existing = target ? target->entry(name) : HeldFolder::Entry {};
            if (existing.kind != Kind::Missing && isDir != (existing.kind == Kind::Folder)) {
                error = QStringLiteral("文件类型冲突: ") + path;
                return false;
            }
            if (!isDir)
                continue;
            Folder targetChild;
            if (existing.kind == Kind::Folder) {
                targetChild = target->openChild(name, error);
                if (!targetChild || (places.own && !targetChild->ownedLike(*places.own))) {
                    error = QStringLiteral("创建目录失败: ") + targetPath(path) + " "
                        + (targetChild ? QStringLiteral("属于其他用户") : error);
                    return false;
                }
            }
            const Folder stagedChild = staged->openChild(name, error);
            if (!stagedChild || !check(stagedChild, targetChild, path, error))
                return false;
        }
        return true;
    }

    // Moves what staged holds into target, files in name order and each
    // folder where its name comes; relative is where both are.
    bool moveFolder(const Folder& staged, const Folder& target, const QString& relative, QString& error)
    {
        for (const QString& name : staged->entries()) {
            const QString path = joined(relative, name);
            if (staged->entry(name).kind != Kind::Folder) {
                if (!moveFile(*staged, *target, path, error))
                    return false;
                continue;
            }
            bool made = false;
            const Folder targetChild = target->makeChild(name, places.own, made, error);
            if (!targetChild) {
                error = QStringLiteral("创建目录失败: ") + targetPath(path) + " " + error;
                return false;
            }
            if (made)
                madeDirs << path;
            const Folder stagedChild = staged->openChild(name, error);
            if (!stagedChild || !moveFolder(stagedChild, targetChild, path, error))
                return false;
        }
        return true;
    }

    bool moveFile(const HeldFolder& staged, const HeldFolder& target, const QString& relative, QString& error)
    {
        const QString name = nameOf(relative);
        const QString to = targetPath(relative);
        Done step { relative, staged.entry(name), false };
        const HeldFolder::Entry existing = target.entry(name);
        if (existing.kind == Kind::Folder) {
            error = QStringLiteral("文件类型冲突: ") + relative;
            return false;
        }
        Folder asideFolder;
        if (existing.kind != Kind::Missing) {
            asideFolder = asideFor(parentOf(relative), error);
            if (!asideFolder || !target.moveEntry(name, *asideFolder)) {
                error = QStringLiteral("文件替换失败: ") + to + " " + (asideFolder ? errnoText() : error);
                return false;
            }
            step.setAside = true;
        }
        if (moveHook())
            moveHook()(relative);
        if (!staged.moveEntry(name, target)) {
            error = QStringLiteral("文件移动失败: ") + places.stagingShown + QLatin1Char('/') + relative + " => " + to
                + " " + errnoText();
            if (step.setAside && !asideFolder->moveEntry(name, target))
                failedRestores << to;
            return false;
        }
        done << step;
        return true;
    }

    // The folder at relative in the aside folder, made as needed.
    Folder asideFor(const QString& relative, QString& error)
    {
        if (!aside && !(aside = places.makeAside(error)))
            return nullptr;
        Folder folder = aside;
        bool made = false;
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!(folder = folder->makeChild(part, nullptr, made, error)))
                return nullptr;
        }
        return folder;
    }

    // Undoes the moves, newest first; the paths that could not be restored.
    // Only the very file that moved in is taken out again.
    QString putBack()
    {
        for (int i = done.size() - 1; i >= 0; --i) {
            const Done& step = done[i];
            const QString name = nameOf(step.relative);
            const Folder target = reopen(places.target, parentOf(step.relative), places.own);
            const Folder asideFolder = step.setAside ? reopen(aside, parentOf(step.relative), nullptr) : nullptr;
            const bool restored = target && target->removeEntry(name, step.moved)
                && (!step.setAside || (asideFolder && asideFolder->moveEntry(name, *target)));
            if (!restored)
                failedRestores << targetPath(step.relative);
        }
        for (int i = madeDirs.size() - 1; i >= 0; --i) {
            if (const Folder made = reopen(places.target, madeDirs[i], places.own))
                made->removeIfEmpty();
        }
        if (failedRestores.isEmpty() && aside)
            aside->removeTree();
        return failedRestores.join(QStringLiteral(", "));
    }

    const Places places;
    Folder aside;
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
    moveHook() = std::move(hook);
}
